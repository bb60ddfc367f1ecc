-- Tallyvane's tables and their row-level rules. Written for a hosted project
-- as much as for the local cluster: it relies only on the roles anon and
-- authenticated, the table auth.users and the function auth.uid(). It can
-- run again over tables it made before and brings them up to date, also
-- when they hold values that its newer checks refuse.
-- Grants are revoked first because hosted projects grant everything on new
-- tables to the API roles by default; what remains is listed per table.
-- It can also run while people write: run over its own result it takes no
-- table lock that their writes wait for. ALTER TABLE, CREATE INDEX and
-- CREATE POLICY lock their table to the end of the transaction even when
-- they change nothing, so writes waited for the whole apply, and deadlocked
-- with it where it also held a table they reach next (auth.users, through
-- their foreign keys). Each change is made only where the catalogue differs
-- from what it would make; grants and the validation of checks run every
-- time, as they keep no write waiting.
-- The file is two transactions (run it without psql's --single-transaction):
-- the changes, all or nothing, then the validation of the checks. Added in
-- the transaction that validated them, a check's ACCESS EXCLUSIVE lock
-- lasted through the scan of the whole table, and writes waited for it.

BEGIN;

CREATE TABLE IF NOT EXISTS public.profiles (
  id uuid PRIMARY KEY REFERENCES auth.users (id) ON DELETE CASCADE,
  business_name text NOT NULL DEFAULT '',
  currency text NOT NULL DEFAULT 'GBP',
  created_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE IF NOT EXISTS public.transactions (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
  type text NOT NULL CHECK (type IN ('income', 'expense')),
  amount numeric NOT NULL CHECK (amount > 0),
  category text,
  note text,
  date date NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now()
);
-- The ledger is always read per user, by date then id.
DO $$
BEGIN
  IF to_regclass('public.transactions_user_date_id_idx') IS NULL THEN
    CREATE INDEX transactions_user_date_id_idx ON public.transactions (user_id, date, id);
  END IF;
END
$$;

CREATE TABLE IF NOT EXISTS public.app_analytics_events (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id uuid REFERENCES auth.users (id) ON DELETE SET NULL,
  device_id text NOT NULL,
  session_id text NOT NULL,
  event_name text NOT NULL,
  tab_name text,
  app_platform text NOT NULL,
  is_mobile boolean NOT NULL DEFAULT false,
  viewport_width integer,
  viewport_height integer,
  metadata jsonb NOT NULL DEFAULT '{}',
  created_at timestamptz NOT NULL DEFAULT now()
);

-- Ids come from the table's own sequence only: an id chosen by a caller
-- would collide with the ones the sequence hands out later.
DO $$
DECLARE
  chosen record;
BEGIN
  FOR chosen IN
    SELECT attrelid::regclass AS table_name FROM pg_attribute
     WHERE attrelid IN ('public.transactions'::regclass, 'public.app_analytics_events'::regclass)
       AND attname = 'id' AND attidentity <> 'a'
  LOOP
    EXECUTE format('ALTER TABLE %s ALTER COLUMN id SET GENERATED ALWAYS', chosen.table_name);
  END LOOP;
END
$$;

-- The first release let callers choose ids, so rows may hold ids the
-- sequence has yet to hand out, and new inserts would collide with them.
-- Every id sequence moves past the largest stored id; it never moves back,
-- so running this again changes nothing. Since ids come from the sequence
-- alone, one that is past every stored id stays so, and a first look
-- without a lock settles it; otherwise the lock keeps inserts out while the
-- two are compared again.
DO $$
DECLARE
  owned record;
  stored bigint;
  next_value bigint;
  locked boolean;
BEGIN
  FOR owned IN
    SELECT c.oid::regclass AS table_name, a.attname AS column_name,
           pg_get_serial_sequence(c.oid::regclass::text, a.attname) AS sequence_name
      FROM pg_class c
      JOIN pg_namespace n ON n.oid = c.relnamespace
      JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
     WHERE n.nspname = 'public' AND c.relkind = 'r' AND a.attname = 'id'
       AND pg_get_serial_sequence(c.oid::regclass::text, a.attname) IS NOT NULL
  LOOP
    FOREACH locked IN ARRAY ARRAY[false, true] LOOP
      IF locked THEN
        EXECUTE format('LOCK TABLE %s IN SHARE ROW EXCLUSIVE MODE', owned.table_name);
      END IF;
      EXECUTE format('SELECT max(%I) FROM %s', owned.column_name, owned.table_name) INTO stored;
      EXECUTE format('SELECT last_value + CASE WHEN is_called THEN seqincrement ELSE 0 END '
                     'FROM %s, pg_sequence WHERE seqrelid = %L::regclass',
                     owned.sequence_name, owned.sequence_name) INTO next_value;
      EXIT WHEN stored IS NULL OR stored < next_value;
      IF locked THEN
        PERFORM setval(owned.sequence_name, stored, true);
      END IF;
    END LOOP;
  END LOOP;
END
$$;

-- A check or a policy is made anew (the one of its name dropped first) only
-- where the table holds none of that name or one that reads otherwise. What
-- `definition` would make is made first on an empty copy of the table, which
-- no request waits for, and the two are compared as PostgreSQL prints them.
-- The functions are temporary: they go with the session, and no API role
-- can call them.
CREATE OR REPLACE FUNCTION pg_temp.rule_text(target regclass, rule_name text) RETURNS text
LANGUAGE sql AS $$
  SELECT coalesce(
    (SELECT format('check %s', pg_get_expr(conbin, conrelid)) FROM pg_constraint
      WHERE conrelid = target AND conname = rule_name AND contype = 'c'),
    (SELECT format('policy %s %s to %s using %s with check %s', polcmd, polpermissive, polroles,
                   pg_get_expr(polqual, polrelid), pg_get_expr(polwithcheck, polrelid))
       FROM pg_policy WHERE polrelid = target AND polname = rule_name))
$$;

CREATE OR REPLACE FUNCTION pg_temp.replace_rule(target regclass, rule_name text, kind text,
                                                definition text) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  make constant text := CASE kind
    WHEN 'check' THEN 'ALTER TABLE %1$s ADD CONSTRAINT %2$I %3$s NOT VALID'
    WHEN 'policy' THEN 'CREATE POLICY %2$I ON %1$s %3$s' END;
  remove constant text := CASE kind
    WHEN 'check' THEN 'ALTER TABLE %1$s DROP CONSTRAINT IF EXISTS %2$I'
    WHEN 'policy' THEN 'DROP POLICY IF EXISTS %2$I ON %1$s' END;
  wanted text;
BEGIN
  EXECUTE format('CREATE TEMP TABLE rule_probe (LIKE %s)', target);
  EXECUTE format(make, 'pg_temp.rule_probe', rule_name, definition);
  wanted := pg_temp.rule_text('pg_temp.rule_probe', rule_name);
  DROP TABLE pg_temp.rule_probe;
  IF pg_temp.rule_text(target, rule_name) IS DISTINCT FROM wanted THEN
    EXECUTE format(remove, target, rule_name);
    EXECUTE format(make, target, rule_name, definition);
  END IF;
END
$$;

-- Values no ledger holds. Numeric takes NaN, infinities and numbers like
-- 1e-400, which pass "amount > 0" (NaN sorts above every number) and turn
-- sums into NaN; a date takes 'infinity' and years from 4713 BC to 5874897.
-- The limits are generous: an amount below a trillion with at most six
-- decimals, a day of the years 1900 to 2999, texts far longer than any
-- the app writes, and analytics metadata that is an object of at most 16 KiB.
-- The checks are added NOT VALID: they refuse such values in every write
-- from now on, while rows written before them are kept as they are, readable
-- and open to correction by their owner (an edit must then give a value
-- the checks take). Adding them so takes no long lock on a big table.
SELECT pg_temp.replace_rule('public.transactions', 'transactions_amount_plain', 'check',
  $$CHECK (amount > 0 AND amount < 1e12 AND scale(amount) <= 6)$$);
SELECT pg_temp.replace_rule('public.transactions', 'transactions_date_plain', 'check',
  $$CHECK (date BETWEEN '1900-01-01' AND '2999-12-31')$$);
SELECT pg_temp.replace_rule('public.transactions', 'transactions_text_lengths', 'check',
  $$CHECK (char_length(category) <= 200 AND char_length(note) <= 5000)$$);
SELECT pg_temp.replace_rule('public.profiles', 'profiles_text_lengths', 'check',
  $$CHECK (char_length(business_name) <= 500 AND char_length(currency) <= 16)$$);
SELECT pg_temp.replace_rule('public.app_analytics_events', 'app_analytics_events_text_lengths', 'check',
  $$CHECK (char_length(device_id) <= 200 AND char_length(session_id) <= 200
           AND char_length(event_name) <= 200 AND char_length(tab_name) <= 200
           AND char_length(app_platform) <= 100)$$);
SELECT pg_temp.replace_rule('public.app_analytics_events', 'app_analytics_events_metadata_object', 'check',
  $$CHECK (jsonb_typeof(metadata) = 'object' AND octet_length(metadata::text) <= 16384)$$);

DO $$
DECLARE
  open_table record;
BEGIN
  FOR open_table IN
    SELECT oid::regclass AS table_name FROM pg_class
     WHERE oid IN ('public.profiles'::regclass, 'public.transactions'::regclass,
                   'public.app_analytics_events'::regclass)
       AND NOT relrowsecurity
  LOOP
    EXECUTE format('ALTER TABLE %s ENABLE ROW LEVEL SECURITY', open_table.table_name);
  END LOOP;
END
$$;

REVOKE ALL ON public.profiles, public.transactions, public.app_analytics_events
  FROM PUBLIC, anon, authenticated;

-- A signed-in user reads and writes its own profile and transactions only.
-- Ids and creation times are the database's to set, so writes name only the
-- columns a caller may set. A profile's id is the user's own (the policy
-- checks it); an upsert rewrites it with its own value.
GRANT SELECT, DELETE ON public.profiles, public.transactions TO authenticated;
GRANT INSERT (id, business_name, currency), UPDATE (id, business_name, currency)
  ON public.profiles TO authenticated;
GRANT INSERT (user_id, type, amount, category, note, date),
  UPDATE (type, amount, category, note, date)
  ON public.transactions TO authenticated;

SELECT pg_temp.replace_rule('public.profiles', 'profiles_own_row', 'policy',
  $$FOR ALL TO authenticated
    USING (id = (SELECT auth.uid()))
    WITH CHECK (id = (SELECT auth.uid()))$$);

SELECT pg_temp.replace_rule('public.transactions', 'transactions_own_rows', 'policy',
  $$FOR ALL TO authenticated
    USING (user_id = (SELECT auth.uid()))
    WITH CHECK (user_id = (SELECT auth.uid()))$$);

-- Analytics rows are insert-only for both API roles and never read back.
-- An anonymous caller cannot name a user; a signed-in one only itself.
GRANT INSERT (user_id, device_id, session_id, event_name, tab_name, app_platform, is_mobile,
              viewport_width, viewport_height, metadata)
  ON public.app_analytics_events TO anon, authenticated;

SELECT pg_temp.replace_rule('public.app_analytics_events', 'analytics_insert_anonymous', 'policy',
  $$FOR INSERT TO anon
    WITH CHECK (user_id IS NULL)$$);

SELECT pg_temp.replace_rule('public.app_analytics_events', 'analytics_insert_signed_in', 'policy',
  $$FOR INSERT TO authenticated
    WITH CHECK (user_id IS NULL OR user_id = (SELECT auth.uid()))$$);

COMMIT;

-- Where every row already passes, the check is marked valid; where old rows
-- fail it, it stays NOT VALID and a notice says which rows to look at. In a
-- transaction of its own: VALIDATE scans the table under a lock that writes
-- pass (SHARE UPDATE EXCLUSIVE), while the add's lock ended with its commit.
DO $$
DECLARE
  checked record;
BEGIN
  FOR checked IN
    SELECT c.conrelid::regclass AS table_name, c.conname
      FROM pg_constraint c
     WHERE c.contype = 'c' AND NOT c.convalidated
       AND c.conrelid IN ('public.transactions'::regclass, 'public.profiles'::regclass,
                          'public.app_analytics_events'::regclass)
  LOOP
    BEGIN
      EXECUTE format('ALTER TABLE %s VALIDATE CONSTRAINT %I', checked.table_name, checked.conname);
    EXCEPTION WHEN check_violation THEN
      RAISE NOTICE '% holds rows from before that % refuses; they stay readable, and new writes are checked',
        checked.table_name, checked.conname;
    END;
  END LOOP;
END
$$;
