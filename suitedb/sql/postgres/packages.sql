-- Suite database, PostgreSQL: the packages. A package member OWNER.PACKAGE.MEMBER
-- is the routine owner.package__member; members called in anonymous blocks are
-- procedures, members read in selects are functions. Session state (current
-- company, enabled roles, national-language values) lives in custom settings of
-- the session, as package variables live in an Oracle session.

-- SYSDATE: the local clock plus the offset of the server settings, to the second.
-- It is found before orafce's oracle.sysdate() through the search path.
CREATE FUNCTION public.sysdate() RETURNS timestamp(0)
  LANGUAGE sql STABLE AS $$
  SELECT date_trunc('second', statement_timestamp()::timestamp
           + make_interval(secs => coalesce((SELECT c.deslocamento_relogio
                                                FROM korva.configuracao_servidor c
                                               WHERE c.id_configuracao = 1), 0)))::timestamp(0)
$$;

-- ---------------------------------------------------------------- PKG_KORVA

CREATE PROCEDURE korva.pkg_korva__set_empresa(p_empresa numeric)
  LANGUAGE plpgsql AS $$
BEGIN
  PERFORM set_config('korva.empresa', coalesce(p_empresa::text, ''), false);
END $$;

CREATE FUNCTION korva.pkg_korva__get_empresa() RETURNS integer
  LANGUAGE sql STABLE AS $$
  SELECT nullif(current_setting('korva.empresa', true), '')::numeric::integer
$$;

CREATE PROCEDURE korva.set_nls_parameters()
  LANGUAGE plpgsql AS $$
BEGIN
  PERFORM set_config('korva.nls_language', 'BRAZILIAN PORTUGUESE', false);
  PERFORM set_config('korva.nls_territory', 'BRAZIL', false);
  PERFORM set_config('korva.nls_date_format', 'DD/MM/YYYY', false);
  PERFORM set_config('korva.nls_numeric_characters', ',.', false);
END $$;

-- The session's value of one national-language parameter (NLS_LANGUAGE,
-- NLS_TERRITORY, NLS_DATE_FORMAT, NLS_NUMERIC_CHARACTERS); null before
-- SET_NLS_PARAMETERS ran or for any other name.
CREATE FUNCTION korva.pkg_korva__get_nls(p_nome text) RETURNS text
  LANGUAGE sql STABLE AS $$
  SELECT CASE WHEN upper(p_nome) IN ('NLS_LANGUAGE', 'NLS_TERRITORY', 'NLS_DATE_FORMAT', 'NLS_NUMERIC_CHARACTERS')
              THEN nullif(current_setting('korva.' || lower(p_nome), true), '')
         END
$$;

-- PBKDF2-HMAC-SHA256 (RFC 8018) with one 32-byte block, as lower-case hex.
CREATE FUNCTION korva.pbkdf2_sha256(p_senha text, p_sal bytea, p_iteracoes integer) RETURNS text
  LANGUAGE plpgsql IMMUTABLE STRICT AS $$
DECLARE
  chave bytea := convert_to(p_senha, 'UTF8');
  ipad  bytea;
  opad  bytea;
  u     bytea;
  t     bit(256);
BEGIN
  IF length(chave) > 64 THEN
    chave := sha256(chave);
  END IF;
  chave := chave || decode(repeat('00', 64 - length(chave)), 'hex');
  ipad := chave;
  opad := chave;
  FOR i IN 0..63 LOOP
    ipad := set_byte(ipad, i, get_byte(chave, i) # 54);
    opad := set_byte(opad, i, get_byte(chave, i) # 92);
  END LOOP;
  u := sha256(opad || sha256(ipad || p_sal || '\x00000001'::bytea));
  t := ('x' || encode(u, 'hex'))::bit(256);
  FOR i IN 2..p_iteracoes LOOP
    u := sha256(opad || sha256(ipad || u));
    t := t # ('x' || encode(u, 'hex'))::bit(256);
  END LOOP;
  RETURN (SELECT string_agg(lpad(to_hex(substring(t FROM k * 8 + 1 FOR 8)::integer), 2, '0'), '' ORDER BY k)
            FROM generate_series(0, 31) AS k);
END $$;

-- Enables a database role for the session when the password matches its stored hash.
-- Runs with its owner's rights: the hash table is closed to everyone else.
CREATE PROCEDURE korva.pkg_korva__set_role(p_role text, p_senha text)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  r korva.role_senha%ROWTYPE;
  ativas text;
BEGIN
  SELECT * INTO r FROM korva.role_senha WHERE role = upper(p_role);
  IF NOT FOUND THEN
    RAISE EXCEPTION 'ORA-01919: a role % não existe', upper(p_role);
  END IF;
  IF p_senha IS NULL
     OR korva.pbkdf2_sha256(p_senha, decode(r.sal, 'hex'), r.iteracoes::integer) <> r.hash_senha THEN
    RAISE EXCEPTION 'ORA-01979: senha ausente ou inválida para a role %', r.role;
  END IF;
  ativas := nullif(current_setting('korva.roles', true), '');
  IF ativas IS NULL THEN
    ativas := r.role;
  ELSIF NOT r.role = ANY (string_to_array(ativas, ',')) THEN
    ativas := ativas || ',' || r.role;
  END IF;
  PERFORM set_config('korva.roles', ativas, false);
END $$;

-- 1 when the role is enabled in this session, else 0.
CREATE FUNCTION korva.pkg_korva__role_habilitada(p_role text) RETURNS integer
  LANGUAGE sql STABLE AS $$
  SELECT CASE WHEN upper(p_role) = ANY (string_to_array(coalesce(current_setting('korva.roles', true), ''), ','))
              THEN 1 ELSE 0 END
$$;

-- ---------------------------------------------------------------- PKG_ERRO

-- The user message for a raw error text; any text no row recognises comes back as it is.
CREATE FUNCTION korva.pkg_erro__mensagem_erro(p_texto text) RETURNS text
  LANGUAGE plpgsql STABLE AS $$
DECLARE
  m record;
  campo text;
BEGIN
  IF p_texto IS NULL THEN
    RETURN NULL;
  END IF;
  FOR m IN SELECT captura, mensagem FROM korva.mensagem_erro WHERE p_texto ILIKE padrao ORDER BY ordem LOOP
    IF m.captura IS NULL THEN
      RETURN m.mensagem;
    END IF;
    campo := substring(p_texto FROM m.captura);
    IF campo IS NOT NULL THEN
      RETURN replace(m.mensagem, '%s', upper(campo));
    END IF;
  END LOOP;
  RETURN p_texto;
END $$;

-- ------------------------------------------------ PKG_INCONSISTENCIA_CONTABIL

-- Records one inconsistency of the session's online accounting.
CREATE PROCEDURE korva_fis.pkg_inconsistencia_contabil__registra_inconsistencia(
    p_codigo_empresa numeric, p_data timestamp, p_chave numeric,
    p_especie text, p_documento text, p_descricao_erro text)
  LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO korva_fis.inconsistencia_pendente
         (codigo_empresa, data, chave, especie, documento, descricao_erro)
  VALUES (p_codigo_empresa, coalesce(p_data, public.sysdate()), p_chave, p_especie, p_documento, p_descricao_erro);
END $$;

-- The online accounting: fails with CTB_ONLINE while the session holds inconsistencies.
CREATE PROCEDURE korva_fis.pkg_inconsistencia_contabil__processa_contabilizacao()
  LANGUAGE plpgsql AS $$
DECLARE
  n bigint;
BEGIN
  SELECT count(*) INTO n FROM korva_fis.inconsistencia_pendente WHERE sessao = korva.sessao_atual();
  IF n > 0 THEN
    RAISE EXCEPTION 'CTB_ONLINE: a contabilização on-line encontrou % inconsistência(s)', n;
  END IF;
END $$;

CREATE PROCEDURE korva_fis.pkg_inconsistencia_contabil__grava_inconsistencia()
  LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO korva_fis.inconsistencia_contabilizacao
         (codigo_empresa, data, chave, especie, documento, descricao_erro)
  SELECT codigo_empresa, data, chave, especie, documento, descricao_erro
    FROM korva_fis.inconsistencia_pendente
   WHERE sessao = korva.sessao_atual()
   ORDER BY id_pendente;
END $$;

CREATE PROCEDURE korva_fis.pkg_inconsistencia_contabil__zera_inconsistencia()
  LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM korva_fis.inconsistencia_pendente WHERE sessao = korva.sessao_atual();
END $$;

-- The conflict check of rules (the trigger functions of the rule tables) is made
-- after this script by suitedb/conflict_check.cpp, one indexed query per
-- combination of compared keys.
