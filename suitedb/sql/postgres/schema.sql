-- Suite database, PostgreSQL: schemas, tables, views, sequences and indexes.
-- Numbers are NUMERIC (as the suite's NUMBER columns), so a key bound as a float
-- or as an integer still meets the index. Dates are TIMESTAMP(0): day and time
-- to the second, as the suite's DATE.

CREATE EXTENSION IF NOT EXISTS orafce;

CREATE SCHEMA korva;
CREATE SCHEMA korva_fis;
CREATE SCHEMA korva_mat;
CREATE SCHEMA korva_fin;
CREATE SCHEMA korva_ven;

-- One random id per database session; session-private rows are keyed by it.
CREATE FUNCTION korva.sessao_atual() RETURNS uuid
  LANGUAGE plpgsql VOLATILE AS $$
DECLARE
  v text := current_setting('korva.sessao', true);
BEGIN
  IF v IS NULL OR v = '' THEN
    v := gen_random_uuid()::text;
    PERFORM set_config('korva.sessao', v, false);
  END IF;
  RETURN v::uuid;
END $$;

-- Settings of the server itself (one row). The clock offset moves SYSDATE.
CREATE TABLE korva.configuracao_servidor (
  id_configuracao       NUMERIC(1)  NOT NULL,
  deslocamento_relogio  NUMERIC(12) NOT NULL DEFAULT 0,
  CONSTRAINT pk_configuracao_servidor PRIMARY KEY (id_configuracao),
  CONSTRAINT ck_configuracao_servidor_unica CHECK (id_configuracao = 1)
);

-- The one-row object statements select from when they only want an expression.
CREATE TABLE korva.dual (
  dummy VARCHAR(1) NOT NULL,
  CONSTRAINT pk_dual PRIMARY KEY (dummy),
  CONSTRAINT ck_dual_unica CHECK (dummy = 'X')
);

-- Session hand-over from the host: each session sees and deletes only its own rows.
CREATE TABLE korva.korva_session_dados (
  sessao   uuid          NOT NULL DEFAULT korva.sessao_atual(),
  name     VARCHAR(100)  NOT NULL,
  c_value  VARCHAR(4000),
  n_value  NUMERIC
);
CREATE INDEX ix_korva_session_dados_sessao ON korva.korva_session_dados (sessao);
CREATE VIEW korva.korva_session AS
  SELECT name, c_value, n_value
    FROM korva.korva_session_dados
   WHERE sessao = korva.sessao_atual();

-- Database roles enabled by the packages: only a salted PBKDF2-SHA256 hash is kept.
CREATE TABLE korva.role_senha (
  role        VARCHAR(30)  NOT NULL,
  algoritmo   VARCHAR(20)  NOT NULL,
  iteracoes   NUMERIC(10)  NOT NULL,
  sal         VARCHAR(64)  NOT NULL,
  hash_senha  VARCHAR(128) NOT NULL,
  CONSTRAINT pk_role_senha PRIMARY KEY (role),
  CONSTRAINT ck_role_senha_algoritmo CHECK (algoritmo = 'pbkdf2-sha256')
);
REVOKE ALL ON korva.role_senha FROM PUBLIC;

-- User messages for raw error texts: the first row (by ordem) whose LIKE pattern
-- matches, case-insensitively, and whose optional regex finds its group.
CREATE TABLE korva.mensagem_erro (
  ordem     NUMERIC(6)   NOT NULL,
  padrao    VARCHAR(200) NOT NULL,
  captura   VARCHAR(200),
  mensagem  VARCHAR(500) NOT NULL,
  CONSTRAINT pk_mensagem_erro PRIMARY KEY (ordem)
);

CREATE TABLE korva_mat.estado (
  uf           VARCHAR(2)  NOT NULL,
  nome         VARCHAR(60) NOT NULL,
  codigo_ibge  NUMERIC(2)  NOT NULL,
  CONSTRAINT pk_estado PRIMARY KEY (uf),
  CONSTRAINT uk_estado_codigo_ibge UNIQUE (codigo_ibge)
);

CREATE TABLE korva_fin.cidade (
  id_cidade  NUMERIC(10)  NOT NULL,
  descricao  VARCHAR(100) NOT NULL,
  uf         VARCHAR(2)   NOT NULL,
  codigo     NUMERIC(7)   NOT NULL,
  CONSTRAINT pk_cidade PRIMARY KEY (id_cidade),
  CONSTRAINT uk_cidade_codigo UNIQUE (codigo),
  CONSTRAINT fk_cidade_estado FOREIGN KEY (uf) REFERENCES korva_mat.estado (uf)
);
CREATE INDEX ix_cidade_uf ON korva_fin.cidade (uf, descricao);

CREATE TABLE korva_ven.cnae (
  id_cnae          NUMERIC(10)  NOT NULL,
  codigo_cnae      VARCHAR(10)  NOT NULL,
  descricao        VARCHAR(400) NOT NULL,
  nivel            VARCHAR(10)  NOT NULL,
  secao            VARCHAR(1)   NOT NULL,
  codigo_numerico  VARCHAR(7)   NOT NULL,
  CONSTRAINT pk_cnae PRIMARY KEY (id_cnae),
  CONSTRAINT uk_cnae_codigo UNIQUE (codigo_cnae),
  CONSTRAINT ck_cnae_nivel CHECK (nivel IN ('SECAO', 'CLASSE', 'SUBCLASSE'))
);

CREATE TABLE korva_fis.situacao_tributaria_ibscbs (
  codigo_sit_tributaria_ibscbs  VARCHAR(3)   NOT NULL,
  descricao                     VARCHAR(200) NOT NULL,
  tributacao_monofasica         NUMERIC(1)   NOT NULL DEFAULT 0,
  redutor_base_calculo          NUMERIC(1)   NOT NULL DEFAULT 0,
  ativa                         NUMERIC(1)   NOT NULL DEFAULT 1,
  data_inicio_vigencia          TIMESTAMP(0),
  data_fim_vigencia             TIMESTAMP(0),
  CONSTRAINT pk_situacao_tributaria_ibscbs PRIMARY KEY (codigo_sit_tributaria_ibscbs),
  CONSTRAINT ck_situacao_tributaria_monofasica CHECK (tributacao_monofasica IN (0, 1)),
  CONSTRAINT ck_situacao_tributaria_redutor CHECK (redutor_base_calculo IN (0, 1)),
  CONSTRAINT ck_situacao_tributaria_ativa CHECK (ativa IN (0, 1))
);

CREATE TABLE korva_fis.cclasstrib (
  id_cclasstrib                 NUMERIC(10)  NOT NULL,
  cclass_trib                   VARCHAR(6)   NOT NULL,
  nome_cclass_trib              VARCHAR(500) NOT NULL,
  codigo_sit_tributaria_ibscbs  VARCHAR(3)   NOT NULL,
  tipo_aliquota                 VARCHAR(40),
  predibs                       NUMERIC(7,4) NOT NULL DEFAULT 0,
  predcbs                       NUMERIC(7,4) NOT NULL DEFAULT 0,
  ind_redutorbc                 VARCHAR(1)   NOT NULL DEFAULT 'N',
  data_inicio_vigencia          TIMESTAMP(0),
  data_fim_vigencia             TIMESTAMP(0),
  CONSTRAINT pk_cclasstrib PRIMARY KEY (id_cclasstrib),
  CONSTRAINT uk_cclasstrib_codigo UNIQUE (cclass_trib),
  CONSTRAINT ck_cclasstrib_redutorbc CHECK (ind_redutorbc IN ('S', 'N')),
  CONSTRAINT fk_cclasstrib_situacao FOREIGN KEY (codigo_sit_tributaria_ibscbs)
    REFERENCES korva_fis.situacao_tributaria_ibscbs (codigo_sit_tributaria_ibscbs)
);

-- NCM (goods) and NBS (services) in one list; exactly one of the two codes is set.
CREATE TABLE korva_fis.classificacao_fiscal (
  id_classificacao_fiscal  NUMERIC(10)   NOT NULL,
  codigo_ncm               VARCHAR(8),
  codigo_nbs               VARCHAR(9),
  descricao                VARCHAR(4000) NOT NULL,
  codigo_classificacao     VARCHAR(20)   NOT NULL,
  inicio_vigencia          TIMESTAMP(0),
  fim_vigencia             TIMESTAMP(0),
  CONSTRAINT pk_classificacao_fiscal PRIMARY KEY (id_classificacao_fiscal),
  CONSTRAINT uk_classificacao_fiscal_codigo UNIQUE (codigo_classificacao),
  CONSTRAINT uk_classificacao_fiscal_ncm UNIQUE (codigo_ncm),
  CONSTRAINT uk_classificacao_fiscal_nbs UNIQUE (codigo_nbs),
  CONSTRAINT ck_classificacao_fiscal_tipo CHECK ((codigo_ncm IS NULL) <> (codigo_nbs IS NULL))
);

CREATE TABLE korva_fis.empresa (
  codigo_empresa  NUMERIC(10)  NOT NULL,
  razao_social    VARCHAR(150) NOT NULL,
  uf              VARCHAR(2),
  CONSTRAINT pk_empresa PRIMARY KEY (codigo_empresa),
  CONSTRAINT fk_empresa_estado FOREIGN KEY (uf) REFERENCES korva_mat.estado (uf)
);

CREATE TABLE korva.config_korva (
  id_config_korva                NUMERIC(1) NOT NULL,
  inicio_reforma_tributaria      TIMESTAMP(0),
  cod_sit_tributaria_ibscbs_dev  VARCHAR(3),
  CONSTRAINT pk_config_korva PRIMARY KEY (id_config_korva),
  CONSTRAINT ck_config_korva_unica CHECK (id_config_korva = 1),
  CONSTRAINT fk_config_korva_cst_dev FOREIGN KEY (cod_sit_tributaria_ibscbs_dev)
    REFERENCES korva_fis.situacao_tributaria_ibscbs (codigo_sit_tributaria_ibscbs)
);

-- Rule levels of each tax: the name the screen shows and the scope keys a rule
-- of that level carries.
CREATE TABLE korva_fis.nivel_regra (
  tributo        VARCHAR(3)   NOT NULL,
  nivel          NUMERIC(1)   NOT NULL,
  descricao      VARCHAR(100) NOT NULL,
  usa_uf         NUMERIC(1)   NOT NULL,
  usa_municipio  NUMERIC(1)   NOT NULL,
  usa_cnae       NUMERIC(1)   NOT NULL,
  usa_ncm        NUMERIC(1)   NOT NULL,
  CONSTRAINT pk_nivel_regra PRIMARY KEY (tributo, nivel),
  CONSTRAINT ck_nivel_regra_tributo CHECK (tributo IN ('IBS', 'CBS')),
  CONSTRAINT ck_nivel_regra_nivel CHECK (nivel BETWEEN 1 AND 6)
);
CREATE VIEW korva_fis.v_regras_ibs AS
  SELECT nivel, descricao FROM korva_fis.nivel_regra WHERE tributo = 'IBS';
CREATE VIEW korva_fis.v_regras_cbs AS
  SELECT nivel, descricao FROM korva_fis.nivel_regra WHERE tributo = 'CBS';

-- Rules. References are not foreign keys: the screen still reads a rule whose
-- state, city, CNAE or classification was removed, and a typed state code that
-- is not registered is kept as typed.
CREATE TABLE korva_fis.parametros_ibs (
  id_parametros_ibs             NUMERIC(15) NOT NULL,
  nivel                         NUMERIC(1)  NOT NULL,
  uf_destino                    VARCHAR(2),
  municipio_destino             NUMERIC(10),
  id_cnae                       NUMERIC(10),
  id_classificacao_fiscal       NUMERIC(10),
  id_cclasstrib                 NUMERIC(10),
  codigo_sit_tributaria_ibscbs  VARCHAR(3),
  usuario_criacao               VARCHAR(30),
  data_criacao                  TIMESTAMP(0),
  usuario_alteracao             VARCHAR(30),
  data_alteracao                TIMESTAMP(0),
  aliquota_uf                   NUMERIC,
  aliquota_municipio            NUMERIC,
  aliquota_total                NUMERIC,
  aliquota_reducao              NUMERIC,
  aliquota_uf_efetiva           NUMERIC,
  aliquota_municipio_efetiva    NUMERIC,
  aliquota_total_efetiva        NUMERIC,
  base_calculo                  NUMERIC(1),
  data_inicial_vigencia         TIMESTAMP(0),
  data_final_vigencia           TIMESTAMP(0),
  CONSTRAINT pk_parametros_ibs PRIMARY KEY (id_parametros_ibs),
  CONSTRAINT ck_parametros_ibs_nivel CHECK (nivel BETWEEN 1 AND 6),
  CONSTRAINT ck_parametros_ibs_base_calculo CHECK (base_calculo IN (1, 2))
);

CREATE TABLE korva_fis.parametros_cbs (
  id_parametros_cbs             NUMERIC(15) NOT NULL,
  nivel                         NUMERIC(1)  NOT NULL,
  uf_destino                    VARCHAR(2),
  municipio_destino             NUMERIC(10),
  id_cnae                       NUMERIC(10),
  id_classificacao_fiscal       NUMERIC(10),
  id_cclasstrib                 NUMERIC(10),
  codigo_sit_tributaria_ibscbs  VARCHAR(3),
  usuario_criacao               VARCHAR(30),
  data_criacao                  TIMESTAMP(0),
  usuario_alteracao             VARCHAR(30),
  data_alteracao                TIMESTAMP(0),
  aliquota                      NUMERIC,
  aliquota_reducao              NUMERIC,
  aliquota_efetiva              NUMERIC,
  base_calculo                  NUMERIC(1),
  data_inicial_vigencia         TIMESTAMP(0),
  data_final_vigencia           TIMESTAMP(0),
  CONSTRAINT pk_parametros_cbs PRIMARY KEY (id_parametros_cbs),
  CONSTRAINT ck_parametros_cbs_nivel CHECK (nivel BETWEEN 1 AND 6),
  CONSTRAINT ck_parametros_cbs_base_calculo CHECK (base_calculo IN (1, 2))
);

-- The conflict checks (the screen's and the database's) and the resolver look
-- for the rules of one level whose scope keys equal a rule's or an operation's,
-- each statement naming its level as a constant. One partial index per level,
-- on exactly the keys that level carries: such a look-up can use no other
-- index, so its plan does not hang on the statistics. (With full indexes led
-- by the level, a table the planner believes empty, as it is right after
-- creation or before its first ANALYZE, gets the index with the fewest
-- matching columns, and a load of thousands of rules in one transaction then
-- reads the whole level for every rule.) Each rule is in one of them only.
CREATE INDEX ix_parametros_ibs_nivel1 ON korva_fis.parametros_ibs
  (uf_destino, id_classificacao_fiscal, id_cnae, municipio_destino) WHERE nivel = 1;
CREATE INDEX ix_parametros_ibs_nivel2 ON korva_fis.parametros_ibs
  (uf_destino, id_classificacao_fiscal, id_cnae) WHERE nivel = 2;
CREATE INDEX ix_parametros_ibs_nivel3 ON korva_fis.parametros_ibs (uf_destino, id_classificacao_fiscal) WHERE nivel = 3;
CREATE INDEX ix_parametros_ibs_nivel4 ON korva_fis.parametros_ibs (uf_destino, id_cnae) WHERE nivel = 4;
CREATE INDEX ix_parametros_ibs_nivel5 ON korva_fis.parametros_ibs (uf_destino) WHERE nivel = 5;
CREATE INDEX ix_parametros_ibs_nivel6 ON korva_fis.parametros_ibs (id_parametros_ibs) WHERE nivel = 6;
CREATE INDEX ix_parametros_cbs_nivel1 ON korva_fis.parametros_cbs
  (uf_destino, id_classificacao_fiscal, id_cnae, municipio_destino) WHERE nivel = 1;
CREATE INDEX ix_parametros_cbs_nivel2 ON korva_fis.parametros_cbs
  (uf_destino, id_classificacao_fiscal, id_cnae) WHERE nivel = 2;
CREATE INDEX ix_parametros_cbs_nivel3 ON korva_fis.parametros_cbs (id_classificacao_fiscal, id_cnae) WHERE nivel = 3;
CREATE INDEX ix_parametros_cbs_nivel4 ON korva_fis.parametros_cbs (id_classificacao_fiscal) WHERE nivel = 4;
CREATE INDEX ix_parametros_cbs_nivel5 ON korva_fis.parametros_cbs (id_cnae) WHERE nivel = 5;
CREATE INDEX ix_parametros_cbs_nivel6 ON korva_fis.parametros_cbs (id_parametros_cbs) WHERE nivel = 6;

-- The rules of one tax classification, counted and listed when an official
-- table ends the classification or changes its reductions.
CREATE INDEX ix_parametros_ibs_cclasstrib ON korva_fis.parametros_ibs (id_cclasstrib);
CREATE INDEX ix_parametros_cbs_cclasstrib ON korva_fis.parametros_cbs (id_cclasstrib);

-- Each official table applied to the reference tables (cClassTrib and CST):
-- where it came from, its publication date and content hash, what it changed,
-- who applied it and when. Never updated.
CREATE TABLE korva_fis.atualizacao_tabela_oficial (
  id_atualizacao      NUMERIC(10)  NOT NULL,
  tabela              VARCHAR(20)  NOT NULL,
  origem              VARCHAR(500) NOT NULL,
  formato             VARCHAR(4)   NOT NULL,
  data_publicacao     TIMESTAMP(0) NOT NULL,
  hash_conteudo       VARCHAR(64)  NOT NULL,
  codigos_incluidos   NUMERIC(6)   NOT NULL,
  codigos_encerrados  NUMERIC(6)   NOT NULL,
  codigos_alterados   NUMERIC(6)   NOT NULL,
  csts_incluidos      NUMERIC(6)   NOT NULL,
  csts_encerrados     NUMERIC(6)   NOT NULL,
  csts_alterados      NUMERIC(6)   NOT NULL,
  regras_afetadas     NUMERIC(12)  NOT NULL,
  insistida           NUMERIC(1)   NOT NULL,
  usuario             VARCHAR(30)  NOT NULL,
  data_aplicacao      TIMESTAMP(0) NOT NULL,
  CONSTRAINT pk_atualizacao_tabela_oficial PRIMARY KEY (id_atualizacao),
  CONSTRAINT ck_atualizacao_tabela_formato CHECK (formato IN ('JSON', 'TSV')),
  CONSTRAINT ck_atualizacao_tabela_insistida CHECK (insistida IN (0, 1))
);

CREATE SEQUENCE korva_fis.sq_parametros_ibs;
CREATE SEQUENCE korva_fis.sq_parametros_cbs;

-- Inconsistencies of a failed online accounting, as the report lists them.
CREATE TABLE korva_fis.inconsistencia_contabilizacao (
  id_inconsistencia  BIGINT GENERATED BY DEFAULT AS IDENTITY,
  codigo_empresa     NUMERIC(10)   NOT NULL,
  data               TIMESTAMP(0)  NOT NULL,
  chave              NUMERIC(15),
  especie            VARCHAR(60),
  documento          VARCHAR(60),
  descricao_erro     VARCHAR(4000) NOT NULL,
  CONSTRAINT pk_inconsistencia_contabilizacao PRIMARY KEY (id_inconsistencia),
  CONSTRAINT fk_inconsistencia_empresa FOREIGN KEY (codigo_empresa)
    REFERENCES korva_fis.empresa (codigo_empresa)
);

-- What the accounting package holds for its session until it is written or reset.
CREATE TABLE korva_fis.inconsistencia_pendente (
  id_pendente     BIGINT GENERATED ALWAYS AS IDENTITY,
  sessao          uuid          NOT NULL DEFAULT korva.sessao_atual(),
  codigo_empresa  NUMERIC(10)   NOT NULL,
  data            TIMESTAMP(0)  NOT NULL,
  chave           NUMERIC(15),
  especie         VARCHAR(60),
  documento       VARCHAR(60),
  descricao_erro  VARCHAR(4000) NOT NULL,
  CONSTRAINT pk_inconsistencia_pendente PRIMARY KEY (id_pendente)
);
CREATE INDEX ix_inconsistencia_pendente_sessao ON korva_fis.inconsistencia_pendente (sessao);
