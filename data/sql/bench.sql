-- One bench's login, a member of qm738_bench. Run as a superuser or CREATEROLE role with psql,
-- naming the login and giving its password on the command line of psql (not stored here):
--   psql -v ON_ERROR_STOP=1 -v bench=bench_01 -v password="$(openssl rand -base64 18)" \
--        -f bench.sql "host=SERVER user=postgres dbname=postgres"
-- The password is kept (scram-sha-256) by the server; the bench keeps it in its pgpass file.
SET password_encryption = 'scram-sha-256';
CREATE ROLE :"bench" LOGIN PASSWORD :'password' IN ROLE qm738_bench;
