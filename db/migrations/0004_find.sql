-- Finding things, places and tags by their words in any letter case, with or without accents,
-- and despite typing mistakes: unaccent folds the accents, pg_trgm compares trigrams.
--
-- Both extensions are trusted, so the database owner may create them. When one cannot be
-- created (the package is missing, or the role may not create it) the migration fails with one
-- line that names the extension and the package that holds it.
DO $$
DECLARE
    name text;
BEGIN
    FOREACH name IN ARRAY ARRAY['unaccent', 'pg_trgm'] LOOP
        BEGIN
            EXECUTE format('CREATE EXTENSION IF NOT EXISTS %I', name);
        EXCEPTION WHEN OTHERS THEN
            RAISE EXCEPTION 'cannot create the PostgreSQL extension % (%): it comes with the '
                'Debian package postgresql-contrib, and the database owner may create it',
                name, SQLERRM;
        END;
    END LOOP;
END
$$;

-- The folded form that finding compares: lower case without accents. unaccent() is only
-- STABLE (its dictionary could change), so this wrapper names the dictionary and is declared
-- IMMUTABLE, which generated columns and indexes require. The body is parsed here, so the
-- extension's objects are found whatever the search_path of a later caller. unaccent's rules
-- fold ё to е as well, so "ёлка" and "елка" meet.
CREATE FUNCTION find_fold(text) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    RETURN lower(unaccent('unaccent'::regdictionary, $1));

-- The LIKE patterns of the folded text, whose %, _ and \ match themselves: anywhere in a text
-- from three characters on, at the start of a word below that (shorter texts have no trigram
-- the index could look up, and a word start is what one or two letters usually mean); none for
-- a text that folds to nothing (combining accents alone), which would otherwise match anything.
CREATE FUNCTION find_patterns(text) RETURNS text[]
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    RETURN (SELECT CASE WHEN folded = '' THEN '{}'
                        WHEN length(folded) >= 3 THEN ARRAY['%' || escaped || '%']
                        ELSE ARRAY[escaped || '%', '% ' || escaped || '%'] END
              FROM (SELECT find_fold($1) AS folded,
                           replace(replace(replace(find_fold($1), '\', '\\'), '%', '\%'), '_', '\_')
                               AS escaped) AS query);

-- The folded texts are stored: folding costs a few microseconds per call, and a search
-- compares a thousand rows or more. Generated columns stay out of COPY and of every statement
-- that names its columns.
ALTER TABLE thing
    ADD COLUMN title_folded text GENERATED ALWAYS AS (find_fold(title)) STORED,
    ADD COLUMN description_folded text GENERATED ALWAYS AS (find_fold(description)) STORED;
ALTER TABLE place ADD COLUMN title_folded text GENERATED ALWAYS AS (find_fold(title)) STORED;
ALTER TABLE tag ADD COLUMN title_folded text GENERATED ALWAYS AS (find_fold(title)) STORED;

CREATE INDEX thing_title_folded_idx ON thing USING gin (title_folded gin_trgm_ops);
CREATE INDEX thing_description_folded_idx ON thing USING gin (description_folded gin_trgm_ops);
CREATE INDEX place_title_folded_idx ON place USING gin (title_folded gin_trgm_ops);
CREATE INDEX tag_title_folded_idx ON tag USING gin (title_folded gin_trgm_ops);
