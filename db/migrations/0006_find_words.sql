-- The words of every title and description, for finding what was meant: a query word is
-- matched against the few thousand distinct words first (exactly, as a prefix, inside, or by
-- edit distance for typing mistakes), then the titles holding the matched words are fetched by
-- their word arrays' indexes.
--
-- fuzzystrmatch gives levenshtein_less_equal, the cheap first cut of the typing mistakes.
DO $$
BEGIN
    CREATE EXTENSION IF NOT EXISTS fuzzystrmatch;
EXCEPTION WHEN OTHERS THEN
    RAISE EXCEPTION 'cannot create the PostgreSQL extension fuzzystrmatch (%): it comes with the '
        'Debian package postgresql-contrib, and the database owner may create it', SQLERRM;
END
$$;

-- The distinct words of a folded text, in byte order: runs of letters and digits, split at
-- ASCII punctuation, spaces and symbols, the Latin-1 signs and the common punctuation, symbol
-- and space blocks (the service splits query words by the same rule).
CREATE FUNCTION find_words(text) RETURNS text[]
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    RETURN ARRAY(SELECT DISTINCT w COLLATE "C" FROM regexp_split_to_table($1,
        '[\u0001-\u002f\u003a-\u0040\u005b-\u0060\u007b-\u00bf\u00d7\u00f7\u2000-\u2bff\u3000-\u303f\ufe30-\ufe4f\uff00-\uff0f]+')
        AS w WHERE w <> '' ORDER BY 1);

ALTER TABLE thing
    ADD COLUMN title_words text[] GENERATED ALWAYS AS (find_words(find_fold(title))) STORED,
    ADD COLUMN description_words text[]
        GENERATED ALWAYS AS (find_words(find_fold(description))) STORED;
ALTER TABLE place ADD COLUMN title_words text[]
    GENERATED ALWAYS AS (find_words(find_fold(title))) STORED;
ALTER TABLE tag ADD COLUMN title_words text[]
    GENERATED ALWAYS AS (find_words(find_fold(title))) STORED;

CREATE INDEX thing_title_words_idx ON thing USING gin (title_words);
CREATE INDEX thing_description_words_idx ON thing USING gin (description_words);
CREATE INDEX place_title_words_idx ON place USING gin (title_words);
CREATE INDEX tag_title_words_idx ON tag USING gin (title_words);
-- Titles that are the whole query. Hash, not B-tree: a B-tree refuses keys above a third of a
-- page, and titles have no such bound.
CREATE INDEX thing_title_folded_hash_idx ON thing USING hash (title_folded);
CREATE INDEX place_title_folded_hash_idx ON place USING hash (title_folded);
CREATE INDEX tag_title_folded_hash_idx ON tag USING hash (title_folded);

-- Whether the words hold one of each row of groups (a two-dimensional array, rows padded
-- with NULL); false for no groups.
CREATE FUNCTION find_all(words text[], groups text[]) RETURNS boolean
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    RETURN cardinality(groups) > 0 AND NOT EXISTS (
        SELECT 1 FROM generate_subscripts(groups, 1) AS i WHERE NOT words && groups[i:i]);

-- For a query of several words: the words hold one of each group's words at the level asked
-- for, and not already one of each at a better level. True for a query of one word (need is
-- NULL), whose overlap with the level's words alone decides.
CREATE FUNCTION find_groups(words text[], need text[], better text[]) RETURNS boolean
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    RETURN need IS NULL OR (find_all(words, need) AND NOT find_all(words, better));

-- Each word with the number of titles and of descriptions that hold it; a word leaves when
-- both reach zero. Derived from the three tables alone: backups leave it out, and it fills
-- again as a restore inserts their rows.
CREATE TABLE find_word (
    word text COLLATE "C" PRIMARY KEY,
    titles integer NOT NULL,
    descriptions integer NOT NULL
);
-- Prefixes by the primary key's byte order; words inside and typing mistakes by trigrams and
-- by length.
CREATE INDEX find_word_trgm_idx ON find_word USING gin (word gin_trgm_ops);
CREATE INDEX find_word_length_idx ON find_word (length(word));

-- Adds one to each word's count per title or description added, takes one per removed; a word
-- whose counts reach zero leaves. Words are written in byte order, so two statements that share
-- words take their row locks in the same order. PL/pgSQL, not SQL: its plans are kept for the
-- session, and this runs after every write of a title.
CREATE FUNCTION find_word_apply(added_titles text[], removed_titles text[],
                                added_descriptions text[], removed_descriptions text[])
    RETURNS void LANGUAGE plpgsql VOLATILE AS $$
DECLARE
    gone text[];
BEGIN
    WITH delta AS (
        SELECT w, sum(t)::integer AS t, sum(d)::integer AS d FROM (
            SELECT w, 1 AS t, 0 AS d FROM unnest(added_titles) AS w
            UNION ALL SELECT w, -1, 0 FROM unnest(removed_titles) AS w
            UNION ALL SELECT w, 0, 1 FROM unnest(added_descriptions) AS w
            UNION ALL SELECT w, 0, -1 FROM unnest(removed_descriptions) AS w) AS change
        GROUP BY w HAVING sum(t) <> 0 OR sum(d) <> 0),
    counted AS (
        INSERT INTO find_word AS f (word, titles, descriptions)
        SELECT w, t, d FROM delta ORDER BY w COLLATE "C"
        ON CONFLICT (word) DO UPDATE
            SET titles = f.titles + excluded.titles,
                descriptions = f.descriptions + excluded.descriptions
        RETURNING f.word, f.titles, f.descriptions)
    SELECT array_agg(word) INTO gone FROM counted WHERE titles <= 0 AND descriptions <= 0;
    IF gone IS NOT NULL THEN
        DELETE FROM find_word WHERE word = ANY (gone) AND titles <= 0 AND descriptions <= 0;
    END IF;
END
$$;

-- The counts from scratch, after a TRUNCATE (which fires no row changes).
CREATE FUNCTION find_word_rebuild() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    DELETE FROM find_word;
    PERFORM find_word_apply(
        ARRAY(SELECT w FROM (SELECT title_words FROM thing UNION ALL SELECT title_words FROM place
                             UNION ALL SELECT title_words FROM tag) AS s(words), unnest(words) AS w),
        '{}', ARRAY(SELECT w FROM thing, unnest(description_words) AS w), '{}');
    RETURN NULL;
END
$$;

-- One call per statement, over all the rows it changed.
CREATE FUNCTION find_word_thing() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        PERFORM find_word_apply(ARRAY(SELECT w FROM new_rows, unnest(title_words) AS w), '{}',
                                ARRAY(SELECT w FROM new_rows, unnest(description_words) AS w), '{}');
    ELSIF TG_OP = 'DELETE' THEN
        PERFORM find_word_apply('{}', ARRAY(SELECT w FROM old_rows, unnest(title_words) AS w),
                                '{}', ARRAY(SELECT w FROM old_rows, unnest(description_words) AS w));
    ELSE
        PERFORM find_word_apply(
            ARRAY(SELECT w FROM new_rows, unnest(title_words) AS w),
            ARRAY(SELECT w FROM old_rows, unnest(title_words) AS w),
            ARRAY(SELECT w FROM new_rows, unnest(description_words) AS w),
            ARRAY(SELECT w FROM old_rows, unnest(description_words) AS w));
    END IF;
    RETURN NULL;
END
$$;

-- Places and tags have titles only.
CREATE FUNCTION find_word_title() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        PERFORM find_word_apply(ARRAY(SELECT w FROM new_rows, unnest(title_words) AS w), '{}',
                                '{}', '{}');
    ELSIF TG_OP = 'DELETE' THEN
        PERFORM find_word_apply('{}', ARRAY(SELECT w FROM old_rows, unnest(title_words) AS w),
                                '{}', '{}');
    ELSE
        PERFORM find_word_apply(ARRAY(SELECT w FROM new_rows, unnest(title_words) AS w),
                                ARRAY(SELECT w FROM old_rows, unnest(title_words) AS w), '{}', '{}');
    END IF;
    RETURN NULL;
END
$$;

CREATE TRIGGER find_word_insert AFTER INSERT ON thing REFERENCING NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION find_word_thing();
CREATE TRIGGER find_word_update AFTER UPDATE ON thing
    REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION find_word_thing();
CREATE TRIGGER find_word_delete AFTER DELETE ON thing REFERENCING OLD TABLE AS old_rows
    FOR EACH STATEMENT EXECUTE FUNCTION find_word_thing();
CREATE TRIGGER find_word_truncate AFTER TRUNCATE ON thing
    FOR EACH STATEMENT EXECUTE FUNCTION find_word_rebuild();

CREATE TRIGGER find_word_insert AFTER INSERT ON place REFERENCING NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION find_word_title();
CREATE TRIGGER find_word_update AFTER UPDATE ON place
    REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION find_word_title();
CREATE TRIGGER find_word_delete AFTER DELETE ON place REFERENCING OLD TABLE AS old_rows
    FOR EACH STATEMENT EXECUTE FUNCTION find_word_title();
CREATE TRIGGER find_word_truncate AFTER TRUNCATE ON place
    FOR EACH STATEMENT EXECUTE FUNCTION find_word_rebuild();

CREATE TRIGGER find_word_insert AFTER INSERT ON tag REFERENCING NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION find_word_title();
CREATE TRIGGER find_word_update AFTER UPDATE ON tag
    REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION find_word_title();
CREATE TRIGGER find_word_delete AFTER DELETE ON tag REFERENCING OLD TABLE AS old_rows
    FOR EACH STATEMENT EXECUTE FUNCTION find_word_title();
CREATE TRIGGER find_word_truncate AFTER TRUNCATE ON tag
    FOR EACH STATEMENT EXECUTE FUNCTION find_word_rebuild();

-- The words of the rows already there.
INSERT INTO find_word (word, titles, descriptions)
SELECT w, count(*) FILTER (WHERE d = 0), count(*) FILTER (WHERE d = 1) FROM (
    SELECT unnest(title_words), 0 FROM thing UNION ALL SELECT unnest(title_words), 0 FROM place
    UNION ALL SELECT unnest(title_words), 0 FROM tag
    UNION ALL SELECT unnest(description_words), 1 FROM thing) AS s(w, d)
GROUP BY w;
