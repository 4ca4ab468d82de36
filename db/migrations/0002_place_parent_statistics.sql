-- The subtree statements walk place by parent_id. PostgreSQL estimates a recursive walk as ten
-- times its first step, times the rows per parent_id it believes in; with the usual few children
-- per place that overestimate makes it hash-join whole tables. Declaring parent_id as nearly
-- unique per row brings the estimate down so that it follows the indexes (a mid-size subtree:
-- about 14 ms to 6 ms per statement). The setting survives later ANALYZE runs.
ALTER TABLE place ALTER COLUMN parent_id SET (n_distinct = -1);
ANALYZE place;
