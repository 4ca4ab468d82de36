-- The mail links that have acted, each named by its signature, so that a link works once. A row
-- is of no use after the link's expiry and may be removed then.
CREATE TABLE reminder_link_use (
    mac        text        PRIMARY KEY,
    thing_id   bigint      NOT NULL,
    expires_at timestamptz NOT NULL,
    used_at    timestamptz NOT NULL DEFAULT now()
);
