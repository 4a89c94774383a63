-- The notices the server publishes on the channels the client listens to,
-- one row per notice id, as the notices thread keeps them. A withdrawn
-- notice keeps its row with tm_removed set until the next clean. uid is the
-- display uid under which the notices list shows the notice in this run
-- (NULL while it is not shown), f_closed 1 once the operator closed the
-- notice or the server withdrew a shown one. The notices thread is the only
-- writer apart from the list's closing and reopening.
--
-- notices_vacuum holds when the cache was last compacted by the notices
-- thread, which does so at most once a day.
--
-- The whole file is also the patch that takes a cache of version 4 to
-- version 5 (see CMakeLists.txt), so it holds statements and comments only,
-- and no semicolon inside a comment.

CREATE TABLE IF NOT EXISTS notices (
  id INTEGER PRIMARY KEY,
  id_user INTEGER,
  channel TEXT,
  channel_tag INTEGER,
  tm INTEGER,
  type INTEGER,
  title TEXT,
  message TEXT,
  sender_data TEXT,
  receiver_data TEXT,
  ttl INTEGER,
  tm_removed INTEGER,
  id_update INTEGER,
  uid INTEGER,
  f_closed INTEGER NOT NULL DEFAULT 0
);
-- The load pages through the open notices in (id_update, id) order.
CREATE INDEX IF NOT EXISTS notices_open ON notices (f_closed, id_update, id);

CREATE TABLE IF NOT EXISTS notices_vacuum (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  tm INTEGER NOT NULL
);
