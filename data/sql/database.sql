-- The line's database, owned by qm738_owner (run after roles.sql, as a superuser, connected to
-- any other database such as "postgres"):
--   psql -v ON_ERROR_STOP=1 -f database.sql "host=SERVER user=postgres dbname=postgres"
-- Its tables come from the migrations (qm738-tool db migrate, or psql -1 -f on each file in order).
CREATE DATABASE qm738 OWNER qm738_owner ENCODING 'UTF8' TEMPLATE template0;
REVOKE ALL ON DATABASE qm738 FROM PUBLIC;
GRANT CONNECT, TEMPORARY ON DATABASE qm738 TO qm738_bench;
