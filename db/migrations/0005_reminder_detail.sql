-- What a reminder says beside its date (thing_notification): why it is due, and whether it comes
-- back. A row exists only beside a reminder date; deleting the date deletes it first.
--
-- A repeat counts every N days, weeks, months or years, either along the series that began at
-- series_start (from 'date', so "the 31st of every month" stays the 31st where a month has one)
-- or from the moment it was marked done (from 'done'). Both count on the wall clock of zone.
CREATE TABLE reminder_detail (
    thing_id     bigint      PRIMARY KEY REFERENCES thing_notification (thing_id),
    note         text        NOT NULL DEFAULT '',
    repeat_every integer     CHECK (repeat_every BETWEEN 1 AND 1000),
    repeat_unit  text        CHECK (repeat_unit IN ('day', 'week', 'month', 'year')),
    repeat_from  text        CHECK (repeat_from IN ('date', 'done')),
    series_start timestamptz,
    zone         text        NOT NULL DEFAULT 'UTC',
    updated_at   timestamptz NOT NULL DEFAULT now(),
    CHECK ((repeat_every IS NULL) = (repeat_unit IS NULL)
           AND (repeat_unit IS NULL) = (repeat_from IS NULL)
           AND (repeat_from IS NULL) = (series_start IS NULL))
);
