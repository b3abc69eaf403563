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

-- ------------------------------------------------------- RULE CONFLICT CHECK

-- Refuses a rule that conflicts with a stored rule of the same tax: same level,
-- equal scope keys among those the level carries (korva_fis.nivel_regra; an
-- empty key of the new rule matches any value) and a common day in force. A
-- rule is in force from its start day (the reform start date when it has none;
-- no lower limit when that is empty too) to its end day (no limit when it has
-- none), both days included. An update is checked only when it changes the
-- level, a scope key or a date, so rules stored before this check existed are
-- not refused for an unrelated change.
--
-- Writers of one tax, level and scope are serialised by a transaction-level
-- advisory lock taken before the look-up; the look-up runs after the lock is
-- granted and, in READ COMMITTED, sees what the previous holder committed. A
-- new rule with an empty carried key can meet rules of any value of that key:
-- it takes the level's lock exclusively, every other writer of the level takes
-- it shared.
CREATE FUNCTION korva_fis.verifica_conflito_regra() RETURNS trigger
  LANGUAGE plpgsql VOLATILE AS $$
DECLARE
  v_ibs        boolean := TG_TABLE_NAME = 'parametros_ibs';
  v_tributo    text;
  v_id         numeric;
  v_id_antigo  numeric;
  n            record;
  v_uf         text;
  v_municipio  numeric;
  v_cnae       numeric;
  v_ncm        numeric;
  v_curinga    boolean;
  v_nivel_lock bigint;
  v_reforma    timestamp;
  v_inicio     date;
  v_fim        date;
  v_outra      numeric;
BEGIN
  IF TG_OP = 'UPDATE'
     AND NEW.nivel IS NOT DISTINCT FROM OLD.nivel
     AND NEW.uf_destino IS NOT DISTINCT FROM OLD.uf_destino
     AND NEW.municipio_destino IS NOT DISTINCT FROM OLD.municipio_destino
     AND NEW.id_cnae IS NOT DISTINCT FROM OLD.id_cnae
     AND NEW.id_classificacao_fiscal IS NOT DISTINCT FROM OLD.id_classificacao_fiscal
     AND NEW.data_inicial_vigencia IS NOT DISTINCT FROM OLD.data_inicial_vigencia
     AND NEW.data_final_vigencia IS NOT DISTINCT FROM OLD.data_final_vigencia THEN
    RETURN NEW;
  END IF;
  IF v_ibs THEN
    v_tributo := 'IBS';
    v_id := NEW.id_parametros_ibs;
    IF TG_OP = 'UPDATE' THEN v_id_antigo := OLD.id_parametros_ibs; END IF;
  ELSE
    v_tributo := 'CBS';
    v_id := NEW.id_parametros_cbs;
    IF TG_OP = 'UPDATE' THEN v_id_antigo := OLD.id_parametros_cbs; END IF;
  END IF;

  -- A level missing from the level table carries no key.
  SELECT usa_uf, usa_municipio, usa_cnae, usa_ncm INTO n
    FROM korva_fis.nivel_regra WHERE tributo = v_tributo AND nivel = NEW.nivel;
  v_uf := CASE WHEN n.usa_uf = 1 THEN nullif(NEW.uf_destino, '') END;
  v_municipio := CASE WHEN n.usa_municipio = 1 THEN nullif(NEW.municipio_destino, 0) END;
  v_cnae := CASE WHEN n.usa_cnae = 1 THEN nullif(NEW.id_cnae, 0) END;
  v_ncm := CASE WHEN n.usa_ncm = 1 THEN nullif(NEW.id_classificacao_fiscal, 0) END;
  v_curinga := (n.usa_uf = 1 AND v_uf IS NULL) OR (n.usa_municipio = 1 AND v_municipio IS NULL)
               OR (n.usa_cnae = 1 AND v_cnae IS NULL) OR (n.usa_ncm = 1 AND v_ncm IS NULL);

  v_nivel_lock := hashtextextended('korva_fis.regra|' || v_tributo || '|' || NEW.nivel, 0);
  IF coalesce(v_curinga, false) THEN
    PERFORM pg_advisory_xact_lock(v_nivel_lock);
  ELSE
    PERFORM pg_advisory_xact_lock_shared(v_nivel_lock);
    PERFORM pg_advisory_xact_lock(hashtextextended(concat_ws('|', 'korva_fis.regra', v_tributo, NEW.nivel,
                                                             v_uf, v_municipio, v_cnae, v_ncm), 0));
  END IF;

  SELECT g.inicio_reforma_tributaria INTO v_reforma FROM korva.config_korva g WHERE g.id_config_korva = 1;
  v_inicio := coalesce(NEW.data_inicial_vigencia, v_reforma)::date;
  v_fim := NEW.data_final_vigencia::date;

  IF v_ibs THEN
    SELECT p.id_parametros_ibs INTO v_outra
      FROM korva_fis.parametros_ibs p
     WHERE p.nivel = NEW.nivel
       AND p.id_parametros_ibs <> v_id
       AND (v_id_antigo IS NULL OR p.id_parametros_ibs <> v_id_antigo)
       AND (v_uf IS NULL OR p.uf_destino = v_uf)
       AND (v_municipio IS NULL OR p.municipio_destino = v_municipio)
       AND (v_cnae IS NULL OR p.id_cnae = v_cnae)
       AND (v_ncm IS NULL OR p.id_classificacao_fiscal = v_ncm)
       AND (v_inicio IS NULL OR p.data_final_vigencia IS NULL OR p.data_final_vigencia::date >= v_inicio)
       AND (v_fim IS NULL OR coalesce(p.data_inicial_vigencia, v_reforma) IS NULL
            OR coalesce(p.data_inicial_vigencia, v_reforma)::date <= v_fim)
     LIMIT 1;
  ELSE
    SELECT p.id_parametros_cbs INTO v_outra
      FROM korva_fis.parametros_cbs p
     WHERE p.nivel = NEW.nivel
       AND p.id_parametros_cbs <> v_id
       AND (v_id_antigo IS NULL OR p.id_parametros_cbs <> v_id_antigo)
       AND (v_uf IS NULL OR p.uf_destino = v_uf)
       AND (v_municipio IS NULL OR p.municipio_destino = v_municipio)
       AND (v_cnae IS NULL OR p.id_cnae = v_cnae)
       AND (v_ncm IS NULL OR p.id_classificacao_fiscal = v_ncm)
       AND (v_inicio IS NULL OR p.data_final_vigencia IS NULL OR p.data_final_vigencia::date >= v_inicio)
       AND (v_fim IS NULL OR coalesce(p.data_inicial_vigencia, v_reforma) IS NULL
            OR coalesce(p.data_inicial_vigencia, v_reforma)::date <= v_fim)
     LIMIT 1;
  END IF;
  IF v_outra IS NOT NULL THEN
    RAISE EXCEPTION 'REGRA_EM_CONFLITO: a regra % de korva_fis.parametros_% tem nível, escopo e vigência em comum com a regra %',
                    v_id, lower(v_tributo), v_outra
      USING ERRCODE = 'exclusion_violation';
  END IF;
  RETURN NEW;
END $$;

CREATE TRIGGER tg_parametros_ibs_conflito BEFORE INSERT OR UPDATE ON korva_fis.parametros_ibs
  FOR EACH ROW EXECUTE FUNCTION korva_fis.verifica_conflito_regra();
CREATE TRIGGER tg_parametros_cbs_conflito BEFORE INSERT OR UPDATE ON korva_fis.parametros_cbs
  FOR EACH ROW EXECUTE FUNCTION korva_fis.verifica_conflito_regra();
