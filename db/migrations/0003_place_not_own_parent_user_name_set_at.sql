-- A place may not be its own parent. The insert can name the id the new row is about to get, so
-- only the row itself can refuse it. NOT VALID: a database that already holds such a row still
-- migrates (cubbyhold-admin check lists it); every new or changed row is checked.
ALTER TABLE place ADD CONSTRAINT place_not_own_parent CHECK (parent_id <> id) NOT VALID;

-- When the row got the name it has now: at creation and at every rename, never at a password
-- change. A token names a user only by its name, so one issued before this time was issued to
-- whoever held the name then. Rows that exist already take their last update, the latest time a
-- rename can have happened.
ALTER TABLE "user" ADD COLUMN name_set_at timestamptz;
UPDATE "user" SET name_set_at = updated_at;
ALTER TABLE "user" ALTER COLUMN name_set_at SET NOT NULL;

-- The trigger keeps the column right whoever writes the row. clock_timestamp(), not now(): a
-- transaction that started earlier would otherwise date the name before it was written. An
-- insert that names the time keeps it: only a restore does, bringing back the row as it was.
CREATE FUNCTION user_name_set_at() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        NEW.name_set_at := COALESCE(NEW.name_set_at, clock_timestamp());
    ELSIF NEW.username IS DISTINCT FROM OLD.username THEN
        NEW.name_set_at := clock_timestamp();
    ELSE
        NEW.name_set_at := OLD.name_set_at;
    END IF;
    RETURN NEW;
END
$$;

CREATE TRIGGER user_name_set_at BEFORE INSERT OR UPDATE ON "user"
    FOR EACH ROW EXECUTE FUNCTION user_name_set_at();
