-- The accounts that have logged in with this cache: the main window writes a
-- row at each successful login (the login as first written, the organisation
-- and group as last reported). Other features add their own columns here.

CREATE TABLE logins (
  id_user INTEGER PRIMARY KEY,
  login TEXT,
  id_org INTEGER,
  id_group INTEGER
);
