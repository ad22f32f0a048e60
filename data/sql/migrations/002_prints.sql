-- Schema version 2: the labels printed for reads.
-- Runs in one transaction (the program wraps it; by hand: psql -1 -v ON_ERROR_STOP=1 -f ...),
-- as qm738_owner or a member of it, in the line's database.
--
-- A read reaches the server once and is never changed there, but its label may be printed (or
-- printed again) after it was sent. Each print is a row of its own here, keyed by the read and the
-- moment of the print: a bench that sends a print twice (after a lost answer) inserts it once.
-- There is no foreign key to qm738.reads: a print may arrive before its read on a bench whose
-- read is still waiting to be sent.
SET LOCAL ROLE qm738_owner;

CREATE TABLE qm738.prints (
  read_id uuid NOT NULL,
  printed_at timestamptz NOT NULL,
  bench text NOT NULL,                          -- the bench that printed the label
  received_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (read_id, printed_at)
);

-- The reads with their printed state, as anyone reading the server should see them: printed when
-- the bench said so when it sent the read or when a print of it arrived; printed_at the latest
-- print known; print_count the prints that arrived.
CREATE VIEW qm738.reads_printed AS
SELECT r.id, r.read_at, r.utc_offset_minutes, r.bench, r.instrument_serial, r.asn, r.short_serial,
       r.id_sn, r.msn, r.vid, r.pid, r.ver, r.av, r.ic_scheme, r.verdict_code, r.verdict_text,
       r.printed OR p.print_count > 0 AS printed,
       greatest(r.printed_at, p.last_printed_at) AS printed_at,
       p.print_count,
       r.raw_record, r.source, r.received_at
FROM qm738.reads r
CROSS JOIN LATERAL (SELECT count(*) AS print_count, max(printed_at) AS last_printed_at
                    FROM qm738.prints WHERE read_id = r.id) p;

-- Benches add prints and read them; nobody but the owner changes or removes one.
REVOKE ALL ON qm738.prints, qm738.reads_printed FROM PUBLIC;
GRANT SELECT, INSERT ON qm738.prints TO qm738_bench;
GRANT SELECT ON qm738.reads_printed TO qm738_bench;

INSERT INTO qm738.schema_version (version) VALUES (2);
