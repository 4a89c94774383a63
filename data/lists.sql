-- The operator's saved object lists, one row per tab of the lists bar.
-- id and z are the tab's position when the lists were written (the main tab
-- counts as 0); state is the list state as compact JSON in UTF-8 and holds
-- the search criteria only: the condition is rebuilt from them when a list
-- is applied, so nothing stored here is ever run as SQL.
CREATE TABLE dev_lists (
  id INTEGER,
  name TEXT,
  state BLOB,
  z INTEGER
);
