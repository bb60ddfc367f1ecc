-- What a hosted project's platform provides before schema.sql runs, for the
-- local cluster only: the API roles, the auth schema with its accounts,
-- sessions and refresh tokens, and auth.uid(). Safe to run again, also while
-- people sign in and write (see create_index below).

-- anon and authenticated are the API roles; tallyvane_auth, the auth
-- endpoints' role, is the only one that reaches the auth tables. The server
-- logs in as authenticator, which has no rights of its own (NOINHERIT):
-- every transaction first switches to one of the other three.
DO $$
DECLARE
  role_name text;
BEGIN
  FOREACH role_name IN ARRAY ARRAY['anon', 'authenticated', 'tallyvane_auth', 'authenticator'] LOOP
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = role_name) THEN
      EXECUTE format('CREATE ROLE %I %s NOINHERIT', role_name,
                     CASE WHEN role_name = 'authenticator' THEN 'LOGIN' ELSE 'NOLOGIN' END);
    END IF;
  END LOOP;
END
$$;

GRANT anon, authenticated, tallyvane_auth TO authenticator;

CREATE SCHEMA IF NOT EXISTS extensions;
CREATE EXTENSION IF NOT EXISTS pgcrypto WITH SCHEMA extensions;
GRANT USAGE ON SCHEMA extensions TO tallyvane_auth;

-- Run again, this file takes no table lock that a request waits for:
-- requests take these tables in differing orders (a sign-in auth.users and
-- then auth.sessions, a refresh the other way round), so a lock held to the
-- end of this transaction deadlocked with them. CREATE INDEX and ALTER TABLE
-- lock their table even where IF NOT EXISTS finds the index or column there,
-- so each is made only where the catalogue lacks it. The function goes with
-- the session.
CREATE OR REPLACE FUNCTION pg_temp.create_index(index_name text, statement text) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  IF to_regclass(index_name) IS NULL THEN
    EXECUTE statement;
  END IF;
END
$$;

CREATE SCHEMA IF NOT EXISTS auth;
GRANT USAGE ON SCHEMA auth TO anon, authenticated, tallyvane_auth;

CREATE TABLE IF NOT EXISTS auth.users (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  aud text NOT NULL DEFAULT 'authenticated',
  role text NOT NULL DEFAULT 'authenticated',
  email text NOT NULL UNIQUE CHECK (email = lower(email)),
  encrypted_password text NOT NULL,
  email_confirmed_at timestamptz,
  confirmation_sent_at timestamptz,
  recovery_sent_at timestamptz,
  last_sign_in_at timestamptz,
  identity_id uuid NOT NULL DEFAULT gen_random_uuid(),
  raw_app_meta_data jsonb NOT NULL DEFAULT '{}',
  raw_user_meta_data jsonb NOT NULL DEFAULT '{}',
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE IF NOT EXISTS auth.sessions (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  created_at timestamptz NOT NULL DEFAULT now(),
  refreshed_at timestamptz
);
SELECT pg_temp.create_index('auth.sessions_user_id_idx',
  'CREATE INDEX sessions_user_id_idx ON auth.sessions (user_id)');

-- Only a SHA-256 digest of each refresh token is kept.
CREATE TABLE IF NOT EXISTS auth.refresh_tokens (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  token_hash text NOT NULL UNIQUE,
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  session_id uuid NOT NULL REFERENCES auth.sessions (id) ON DELETE CASCADE,
  parent_id bigint,
  revoked boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);
SELECT pg_temp.create_index('auth.refresh_tokens_session_id_idx',
  'CREATE INDEX refresh_tokens_session_id_idx ON auth.refresh_tokens (session_id)');

-- Addresses are folded to lower case in Unicode (the server's folding and
-- lower() under C.utf8 both use the C library's mapping). Ones stored
-- before, when only ASCII was folded, are folded the same way, so that their
-- owners can still sign in; where two of them fold to one address, both are
-- left as they are rather than merged.
DO $$
BEGIN
  IF EXISTS (SELECT FROM pg_collation WHERE collname = 'C.utf8') THEN
    WITH folded AS (
      SELECT id, lower(email COLLATE "C.utf8") AS email FROM auth.users
    ), alone AS (
      SELECT email FROM folded GROUP BY email HAVING count(*) = 1
    )
    UPDATE auth.users u SET email = f.email
      FROM folded f JOIN alone USING (email)
     WHERE u.id = f.id AND u.email <> f.email;
  END IF;
END
$$;

-- Addresses are also composed (Unicode NFC) before they are folded, so that
-- "Émile" typed with one code point for "É" or with a combining accent is
-- one account. Ones stored before are composed here; where two of them
-- compose to one address, both are left as they are, and the server still
-- reaches each by the address it was made with.
WITH composed AS (
  SELECT id, normalize(email, NFC) AS email FROM auth.users
), alone AS (
  SELECT email FROM composed GROUP BY email HAVING count(*) = 1
)
UPDATE auth.users u SET email = c.email
  FROM composed c JOIN alone USING (email)
 WHERE u.id = c.id AND u.email <> c.email;

-- A recovery link holds a one-time token; only its SHA-256 digest is kept,
-- and using the link clears it.
DO $$
BEGIN
  IF NOT EXISTS (SELECT FROM pg_attribute WHERE attrelid = 'auth.users'::regclass
                    AND attname = 'recovery_token_hash' AND NOT attisdropped) THEN
    ALTER TABLE auth.users ADD COLUMN recovery_token_hash text;
  END IF;
END
$$;
SELECT pg_temp.create_index('auth.users_recovery_token_hash_idx',
  'CREATE UNIQUE INDEX users_recovery_token_hash_idx ON auth.users (recovery_token_hash)');

-- Requests counted per kind and address in fixed windows: failed sign-ins,
-- recovery mails. Addresses without an account are counted too, so that a
-- refusal tells nothing about who has one. Ended windows are swept.
CREATE TABLE IF NOT EXISTS auth.rate_limits (
  kind text NOT NULL,
  email text NOT NULL,
  hits integer NOT NULL,
  window_ends_at timestamptz NOT NULL,
  PRIMARY KEY (kind, email)
);
SELECT pg_temp.create_index('auth.rate_limits_window_ends_at_idx',
  'CREATE INDEX rate_limits_window_ends_at_idx ON auth.rate_limits (window_ends_at)');

REVOKE ALL ON auth.users, auth.sessions, auth.refresh_tokens, auth.rate_limits FROM PUBLIC;
GRANT SELECT, INSERT, UPDATE, DELETE
  ON auth.users, auth.sessions, auth.refresh_tokens, auth.rate_limits
  TO tallyvane_auth;

-- The request's claims are set per transaction by the server, as the hosted
-- REST service does.
CREATE OR REPLACE FUNCTION auth.jwt() RETURNS jsonb
LANGUAGE sql STABLE AS $$
  SELECT coalesce(nullif(current_setting('request.jwt.claims', true), ''), '{}')::jsonb
$$;

CREATE OR REPLACE FUNCTION auth.uid() RETURNS uuid
LANGUAGE sql STABLE AS $$
  SELECT nullif(auth.jwt() ->> 'sub', '')::uuid
$$;

CREATE OR REPLACE FUNCTION auth.role() RETURNS text
LANGUAGE sql STABLE AS $$
  SELECT auth.jwt() ->> 'role'
$$;

GRANT USAGE ON SCHEMA public TO anon, authenticated;
