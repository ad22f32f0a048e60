-- Schema version 1: the reads and the schema version.
-- Runs in one transaction (the program wraps it; by hand: psql -1 -v ON_ERROR_STOP=1 -f ...),
-- as qm738_owner or a member of it, in the line's database.
SET LOCAL ROLE qm738_owner;

CREATE SCHEMA qm738;
REVOKE ALL ON SCHEMA qm738 FROM PUBLIC;
GRANT USAGE ON SCHEMA qm738 TO qm738_bench;

-- The migrations applied so far; the program compares the highest with the one it knows.
CREATE TABLE qm738.schema_version (
  version integer PRIMARY KEY,
  applied_at timestamptz NOT NULL DEFAULT now(),
  applied_by text NOT NULL DEFAULT session_user
);

-- One row per read, keyed by the id the bench made when the read arrived: a bench that sends a
-- row twice (after a lost answer to its COMMIT) inserts it once.
CREATE TABLE qm738.reads (
  id uuid PRIMARY KEY,
  read_at timestamptz NOT NULL,                 -- the time of the read (UTC)
  utc_offset_minutes smallint NOT NULL,         -- the bench's local offset at that time
  bench text NOT NULL,
  instrument_serial text NOT NULL DEFAULT '',
  asn text NOT NULL DEFAULT '',
  short_serial text NOT NULL DEFAULT '',
  id_sn text NOT NULL DEFAULT '',
  msn text NOT NULL DEFAULT '',
  vid integer,                                  -- NULL when unknown (imported rows)
  pid integer,
  ver integer,
  av integer,
  ic_scheme integer,
  verdict_code smallint NOT NULL DEFAULT 0,     -- 0 none, 1 original, 2 copy, 3 Taiwan
  verdict_text text NOT NULL DEFAULT '',
  printed boolean NOT NULL DEFAULT false,       -- as the bench knew it when it sent the row
  printed_at timestamptz,
  raw_record bytea CHECK (raw_record IS NULL OR octet_length(raw_record) = 1280),
  source smallint NOT NULL DEFAULT 0,           -- 0 live, 1 reads file, 2 record list
  received_at timestamptz NOT NULL DEFAULT now()
);

-- Seen-before look-ups by ASN (its earlier reads, by time) and by chip serial; history filters by
-- time, bench and time.
CREATE INDEX reads_asn_time ON qm738.reads (asn, read_at) WHERE asn <> '';
CREATE INDEX reads_id_sn ON qm738.reads (id_sn) WHERE id_sn <> '';
CREATE INDEX reads_time ON qm738.reads (read_at);
CREATE INDEX reads_bench_time ON qm738.reads (bench, read_at);

-- Benches insert and read; nobody but the owner changes or removes a read.
REVOKE ALL ON ALL TABLES IN SCHEMA qm738 FROM PUBLIC;
GRANT SELECT, INSERT ON qm738.reads TO qm738_bench;
GRANT SELECT ON qm738.schema_version TO qm738_bench;

INSERT INTO qm738.schema_version (version) VALUES (1);
