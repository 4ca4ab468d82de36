-- What signs a user's webhooks and opens their calendar feed. Neither secret is stored: the
-- webhook secret is derived from the service's key and the random nonce kept here (so a copy of
-- the database alone cannot sign), and the feed's token is kept only as its SHA-256 hash.
-- Making a new one replaces the row, so the old secret or address stops working at once.
CREATE TABLE reminder_webhook_secret (
    user_id    bigint      PRIMARY KEY REFERENCES "user" (id),
    nonce      text        NOT NULL,
    created_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE reminder_calendar (
    user_id    bigint      PRIMARY KEY REFERENCES "user" (id),
    token_hash text        NOT NULL UNIQUE,
    created_at timestamptz NOT NULL DEFAULT now()
);
