-- The roles of a line's shared reads database. Roles belong to the whole PostgreSQL cluster, so
-- this runs once per cluster, as a superuser (or a role with CREATEROLE):
--   psql -v ON_ERROR_STOP=1 -f roles.sql "host=SERVER user=postgres dbname=postgres"
-- Running it again changes nothing.
--
--   qm738_owner  owns the database, its schema and tables; the migrations run as this role.
--   qm738_bench  the group every bench logs in through: it may insert and read the reads, never
--                change or remove one.
-- Neither logs in itself. An administrator logs in as a member of qm738_owner, each bench as a
-- member of qm738_bench (see bench.sql).
DO $$
BEGIN
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'qm738_owner') THEN
    CREATE ROLE qm738_owner NOLOGIN;
  END IF;
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'qm738_bench') THEN
    CREATE ROLE qm738_bench NOLOGIN;
  END IF;
END
$$;
