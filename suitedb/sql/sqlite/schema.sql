-- Suite database, SQLite: the same objects as on PostgreSQL, each SCHEMA.NAME
-- flattened to schema__name. Dates are TEXT 'YYYY-MM-DD HH:MM:SS' in columns
-- whose type says DATE or TIMESTAMP. SQLite enforces neither widths nor types,
-- so the tables the screen writes carry named checks: a name ending in
-- _tamanho guards a width, one ending in _tipo guards a number or date, and the
-- error-message table turns each kind into its user message. The packages are
-- functions the suite library adds to every SQLite connection; the session
-- hand-over table is a TEMP table it creates there, private to the connection.

-- Sequences as the engine reads them: nextval = last_value + increment_by.
CREATE TABLE IF NOT EXISTS ora_sequences (
  name          TEXT    NOT NULL PRIMARY KEY,
  last_value    INTEGER NOT NULL,
  increment_by  INTEGER NOT NULL DEFAULT 1
);
INSERT INTO ora_sequences (name, last_value, increment_by) VALUES ('korva_fis__sq_parametros_ibs', 0, 1);
INSERT INTO ora_sequences (name, last_value, increment_by) VALUES ('korva_fis__sq_parametros_cbs', 0, 1);

CREATE TABLE korva__configuracao_servidor (
  id_configuracao       INTEGER NOT NULL PRIMARY KEY CONSTRAINT ck_configuracao_servidor_unica CHECK (id_configuracao = 1),
  deslocamento_relogio  INTEGER NOT NULL DEFAULT 0
    CONSTRAINT ck_configuracao_servidor_deslocamento_relogio_tipo CHECK (typeof(deslocamento_relogio) = 'integer')
);

CREATE TABLE korva__dual (
  dummy VARCHAR(1) NOT NULL PRIMARY KEY CONSTRAINT ck_dual_unica CHECK (dummy = 'X')
);

CREATE TABLE korva__role_senha (
  role        VARCHAR(30)  NOT NULL PRIMARY KEY,
  algoritmo   VARCHAR(20)  NOT NULL CONSTRAINT ck_role_senha_algoritmo CHECK (algoritmo = 'pbkdf2-sha256'),
  iteracoes   INTEGER      NOT NULL,
  sal         VARCHAR(64)  NOT NULL,
  hash_senha  VARCHAR(128) NOT NULL
);

CREATE TABLE korva__mensagem_erro (
  ordem     INTEGER      NOT NULL PRIMARY KEY,
  padrao    VARCHAR(200) NOT NULL,
  captura   VARCHAR(200),
  mensagem  VARCHAR(500) NOT NULL
);

CREATE TABLE korva_mat__estado (
  uf           VARCHAR(2)  NOT NULL PRIMARY KEY,
  nome         VARCHAR(60) NOT NULL,
  codigo_ibge  INTEGER     NOT NULL CONSTRAINT uk_estado_codigo_ibge UNIQUE
);

CREATE TABLE korva_fin__cidade (
  id_cidade  INTEGER      NOT NULL PRIMARY KEY,
  descricao  VARCHAR(100) NOT NULL,
  uf         VARCHAR(2)   NOT NULL CONSTRAINT fk_cidade_estado REFERENCES korva_mat__estado (uf),
  codigo     INTEGER      NOT NULL CONSTRAINT uk_cidade_codigo UNIQUE
);
CREATE INDEX ix_cidade_uf ON korva_fin__cidade (uf, descricao);

CREATE TABLE korva_ven__cnae (
  id_cnae          INTEGER      NOT NULL PRIMARY KEY,
  codigo_cnae      VARCHAR(10)  NOT NULL CONSTRAINT uk_cnae_codigo UNIQUE,
  descricao        VARCHAR(400) NOT NULL,
  nivel            VARCHAR(10)  NOT NULL CONSTRAINT ck_cnae_nivel CHECK (nivel IN ('SECAO', 'CLASSE', 'SUBCLASSE')),
  secao            VARCHAR(1)   NOT NULL,
  codigo_numerico  VARCHAR(7)   NOT NULL
);

CREATE TABLE korva_fis__situacao_tributaria_ibscbs (
  codigo_sit_tributaria_ibscbs  VARCHAR(3)   NOT NULL PRIMARY KEY,
  descricao                     VARCHAR(200) NOT NULL,
  tributacao_monofasica         INTEGER      NOT NULL DEFAULT 0 CONSTRAINT ck_situacao_tributaria_monofasica CHECK (tributacao_monofasica IN (0, 1)),
  redutor_base_calculo          INTEGER      NOT NULL DEFAULT 0 CONSTRAINT ck_situacao_tributaria_redutor CHECK (redutor_base_calculo IN (0, 1)),
  ativa                         INTEGER      NOT NULL DEFAULT 1 CONSTRAINT ck_situacao_tributaria_ativa CHECK (ativa IN (0, 1)),
  data_inicio_vigencia          DATE,
  data_fim_vigencia             DATE
);

CREATE TABLE korva_fis__cclasstrib (
  id_cclasstrib                 INTEGER      NOT NULL PRIMARY KEY,
  cclass_trib                   VARCHAR(6)   NOT NULL CONSTRAINT uk_cclasstrib_codigo UNIQUE,
  nome_cclass_trib              VARCHAR(500) NOT NULL,
  codigo_sit_tributaria_ibscbs  VARCHAR(3)   NOT NULL CONSTRAINT fk_cclasstrib_situacao
                                  REFERENCES korva_fis__situacao_tributaria_ibscbs (codigo_sit_tributaria_ibscbs),
  tipo_aliquota                 VARCHAR(40),
  predibs                       NUMERIC      NOT NULL DEFAULT 0,
  predcbs                       NUMERIC      NOT NULL DEFAULT 0,
  ind_redutorbc                 VARCHAR(1)   NOT NULL DEFAULT 'N' CONSTRAINT ck_cclasstrib_redutorbc CHECK (ind_redutorbc IN ('S', 'N')),
  data_inicio_vigencia          DATE,
  data_fim_vigencia             DATE
);

CREATE TABLE korva_fis__classificacao_fiscal (
  id_classificacao_fiscal  INTEGER       NOT NULL PRIMARY KEY,
  codigo_ncm               VARCHAR(8)    CONSTRAINT uk_classificacao_fiscal_ncm UNIQUE,
  codigo_nbs               VARCHAR(9)    CONSTRAINT uk_classificacao_fiscal_nbs UNIQUE,
  descricao                VARCHAR(4000) NOT NULL,
  codigo_classificacao     VARCHAR(20)   NOT NULL CONSTRAINT uk_classificacao_fiscal_codigo UNIQUE,
  inicio_vigencia          DATE,
  fim_vigencia             DATE,
  CONSTRAINT ck_classificacao_fiscal_tipo_codigo CHECK ((codigo_ncm IS NULL) <> (codigo_nbs IS NULL))
);

CREATE TABLE korva_fis__empresa (
  codigo_empresa  INTEGER      NOT NULL PRIMARY KEY,
  razao_social    VARCHAR(150) NOT NULL,
  uf              VARCHAR(2)   CONSTRAINT fk_empresa_estado REFERENCES korva_mat__estado (uf)
);

CREATE TABLE korva__config_korva (
  id_config_korva                INTEGER NOT NULL PRIMARY KEY CONSTRAINT ck_config_korva_unica CHECK (id_config_korva = 1),
  inicio_reforma_tributaria      DATE
    CONSTRAINT ck_config_korva_inicio_reforma_tributaria_tipo CHECK (inicio_reforma_tributaria IS NULL OR inicio_reforma_tributaria = datetime(inicio_reforma_tributaria)),
  cod_sit_tributaria_ibscbs_dev  VARCHAR(3)
    CONSTRAINT ck_config_korva_cod_sit_tributaria_ibscbs_dev_tamanho CHECK (length(cod_sit_tributaria_ibscbs_dev) <= 3)
    CONSTRAINT fk_config_korva_cst_dev REFERENCES korva_fis__situacao_tributaria_ibscbs (codigo_sit_tributaria_ibscbs)
);

CREATE TABLE korva_fis__nivel_regra (
  tributo        VARCHAR(3)   NOT NULL CONSTRAINT ck_nivel_regra_tributo CHECK (tributo IN ('IBS', 'CBS')),
  nivel          INTEGER      NOT NULL CONSTRAINT ck_nivel_regra_nivel CHECK (nivel BETWEEN 1 AND 6),
  descricao      VARCHAR(100) NOT NULL,
  usa_uf         INTEGER      NOT NULL,
  usa_municipio  INTEGER      NOT NULL,
  usa_cnae       INTEGER      NOT NULL,
  usa_ncm        INTEGER      NOT NULL,
  PRIMARY KEY (tributo, nivel)
);
CREATE VIEW korva_fis__v_regras_ibs AS
  SELECT nivel, descricao FROM korva_fis__nivel_regra WHERE tributo = 'IBS';
CREATE VIEW korva_fis__v_regras_cbs AS
  SELECT nivel, descricao FROM korva_fis__nivel_regra WHERE tributo = 'CBS';

-- Rules: references are not foreign keys (see the PostgreSQL script).
CREATE TABLE korva_fis__parametros_ibs (
  id_parametros_ibs             INTEGER NOT NULL PRIMARY KEY,
  nivel                         INTEGER NOT NULL
    CONSTRAINT ck_parametros_ibs_nivel_tipo CHECK (typeof(nivel) = 'integer')
    CONSTRAINT ck_parametros_ibs_nivel CHECK (nivel BETWEEN 1 AND 6),
  uf_destino                    VARCHAR(2)
    CONSTRAINT ck_parametros_ibs_uf_destino_tamanho CHECK (length(uf_destino) <= 2),
  municipio_destino             NUMERIC
    CONSTRAINT ck_parametros_ibs_municipio_destino_tipo CHECK (typeof(municipio_destino) IN ('integer', 'real', 'null')),
  id_cnae                       NUMERIC
    CONSTRAINT ck_parametros_ibs_id_cnae_tipo CHECK (typeof(id_cnae) IN ('integer', 'real', 'null')),
  id_classificacao_fiscal       NUMERIC
    CONSTRAINT ck_parametros_ibs_id_classificacao_fiscal_tipo CHECK (typeof(id_classificacao_fiscal) IN ('integer', 'real', 'null')),
  id_cclasstrib                 NUMERIC
    CONSTRAINT ck_parametros_ibs_id_cclasstrib_tipo CHECK (typeof(id_cclasstrib) IN ('integer', 'real', 'null')),
  codigo_sit_tributaria_ibscbs  VARCHAR(3)
    CONSTRAINT ck_parametros_ibs_codigo_sit_tributaria_ibscbs_tamanho CHECK (length(codigo_sit_tributaria_ibscbs) <= 3),
  usuario_criacao               VARCHAR(30)
    CONSTRAINT ck_parametros_ibs_usuario_criacao_tamanho CHECK (length(usuario_criacao) <= 30),
  data_criacao                  TIMESTAMP
    CONSTRAINT ck_parametros_ibs_data_criacao_tipo CHECK (data_criacao IS NULL OR data_criacao = datetime(data_criacao)),
  usuario_alteracao             VARCHAR(30)
    CONSTRAINT ck_parametros_ibs_usuario_alteracao_tamanho CHECK (length(usuario_alteracao) <= 30),
  data_alteracao                TIMESTAMP
    CONSTRAINT ck_parametros_ibs_data_alteracao_tipo CHECK (data_alteracao IS NULL OR data_alteracao = datetime(data_alteracao)),
  aliquota_uf                   NUMERIC
    CONSTRAINT ck_parametros_ibs_aliquota_uf_tipo CHECK (typeof(aliquota_uf) IN ('integer', 'real', 'null')),
  aliquota_municipio            NUMERIC
    CONSTRAINT ck_parametros_ibs_aliquota_municipio_tipo CHECK (typeof(aliquota_municipio) IN ('integer', 'real', 'null')),
  aliquota_total                NUMERIC
    CONSTRAINT ck_parametros_ibs_aliquota_total_tipo CHECK (typeof(aliquota_total) IN ('integer', 'real', 'null')),
  aliquota_reducao              NUMERIC
    CONSTRAINT ck_parametros_ibs_aliquota_reducao_tipo CHECK (typeof(aliquota_reducao) IN ('integer', 'real', 'null')),
  aliquota_uf_efetiva           NUMERIC
    CONSTRAINT ck_parametros_ibs_aliquota_uf_efetiva_tipo CHECK (typeof(aliquota_uf_efetiva) IN ('integer', 'real', 'null')),
  aliquota_municipio_efetiva    NUMERIC
    CONSTRAINT ck_parametros_ibs_aliquota_municipio_efetiva_tipo CHECK (typeof(aliquota_municipio_efetiva) IN ('integer', 'real', 'null')),
  aliquota_total_efetiva        NUMERIC
    CONSTRAINT ck_parametros_ibs_aliquota_total_efetiva_tipo CHECK (typeof(aliquota_total_efetiva) IN ('integer', 'real', 'null')),
  base_calculo                  INTEGER
    CONSTRAINT ck_parametros_ibs_base_calculo_tipo CHECK (typeof(base_calculo) IN ('integer', 'null'))
    CONSTRAINT ck_parametros_ibs_base_calculo CHECK (base_calculo IN (1, 2)),
  data_inicial_vigencia         DATE
    CONSTRAINT ck_parametros_ibs_data_inicial_vigencia_tipo CHECK (data_inicial_vigencia IS NULL OR data_inicial_vigencia = datetime(data_inicial_vigencia)),
  data_final_vigencia           DATE
    CONSTRAINT ck_parametros_ibs_data_final_vigencia_tipo CHECK (data_final_vigencia IS NULL OR data_final_vigencia = datetime(data_final_vigencia))
);

CREATE TABLE korva_fis__parametros_cbs (
  id_parametros_cbs             INTEGER NOT NULL PRIMARY KEY,
  nivel                         INTEGER NOT NULL
    CONSTRAINT ck_parametros_cbs_nivel_tipo CHECK (typeof(nivel) = 'integer')
    CONSTRAINT ck_parametros_cbs_nivel CHECK (nivel BETWEEN 1 AND 6),
  uf_destino                    VARCHAR(2)
    CONSTRAINT ck_parametros_cbs_uf_destino_tamanho CHECK (length(uf_destino) <= 2),
  municipio_destino             NUMERIC
    CONSTRAINT ck_parametros_cbs_municipio_destino_tipo CHECK (typeof(municipio_destino) IN ('integer', 'real', 'null')),
  id_cnae                       NUMERIC
    CONSTRAINT ck_parametros_cbs_id_cnae_tipo CHECK (typeof(id_cnae) IN ('integer', 'real', 'null')),
  id_classificacao_fiscal       NUMERIC
    CONSTRAINT ck_parametros_cbs_id_classificacao_fiscal_tipo CHECK (typeof(id_classificacao_fiscal) IN ('integer', 'real', 'null')),
  id_cclasstrib                 NUMERIC
    CONSTRAINT ck_parametros_cbs_id_cclasstrib_tipo CHECK (typeof(id_cclasstrib) IN ('integer', 'real', 'null')),
  codigo_sit_tributaria_ibscbs  VARCHAR(3)
    CONSTRAINT ck_parametros_cbs_codigo_sit_tributaria_ibscbs_tamanho CHECK (length(codigo_sit_tributaria_ibscbs) <= 3),
  usuario_criacao               VARCHAR(30)
    CONSTRAINT ck_parametros_cbs_usuario_criacao_tamanho CHECK (length(usuario_criacao) <= 30),
  data_criacao                  TIMESTAMP
    CONSTRAINT ck_parametros_cbs_data_criacao_tipo CHECK (data_criacao IS NULL OR data_criacao = datetime(data_criacao)),
  usuario_alteracao             VARCHAR(30)
    CONSTRAINT ck_parametros_cbs_usuario_alteracao_tamanho CHECK (length(usuario_alteracao) <= 30),
  data_alteracao                TIMESTAMP
    CONSTRAINT ck_parametros_cbs_data_alteracao_tipo CHECK (data_alteracao IS NULL OR data_alteracao = datetime(data_alteracao)),
  aliquota                      NUMERIC
    CONSTRAINT ck_parametros_cbs_aliquota_tipo CHECK (typeof(aliquota) IN ('integer', 'real', 'null')),
  aliquota_reducao              NUMERIC
    CONSTRAINT ck_parametros_cbs_aliquota_reducao_tipo CHECK (typeof(aliquota_reducao) IN ('integer', 'real', 'null')),
  aliquota_efetiva              NUMERIC
    CONSTRAINT ck_parametros_cbs_aliquota_efetiva_tipo CHECK (typeof(aliquota_efetiva) IN ('integer', 'real', 'null')),
  base_calculo                  INTEGER
    CONSTRAINT ck_parametros_cbs_base_calculo_tipo CHECK (typeof(base_calculo) IN ('integer', 'null'))
    CONSTRAINT ck_parametros_cbs_base_calculo CHECK (base_calculo IN (1, 2)),
  data_inicial_vigencia         DATE
    CONSTRAINT ck_parametros_cbs_data_inicial_vigencia_tipo CHECK (data_inicial_vigencia IS NULL OR data_inicial_vigencia = datetime(data_inicial_vigencia)),
  data_final_vigencia           DATE
    CONSTRAINT ck_parametros_cbs_data_final_vigencia_tipo CHECK (data_final_vigencia IS NULL OR data_final_vigencia = datetime(data_final_vigencia))
);

-- Indexes for the conflict check (see the PostgreSQL script). The database's
-- own check of conflicting rules is a set of triggers made after this script
-- (suitedb/conflict_check.cpp), one branch per combination of compared keys.
CREATE INDEX ix_parametros_ibs_escopo ON korva_fis__parametros_ibs
  (nivel, uf_destino, id_classificacao_fiscal, id_cnae, municipio_destino);
CREATE INDEX ix_parametros_ibs_ncm ON korva_fis__parametros_ibs (nivel, id_classificacao_fiscal, id_cnae);
CREATE INDEX ix_parametros_ibs_cnae ON korva_fis__parametros_ibs (nivel, id_cnae);
CREATE INDEX ix_parametros_cbs_escopo ON korva_fis__parametros_cbs
  (nivel, uf_destino, id_classificacao_fiscal, id_cnae, municipio_destino);
CREATE INDEX ix_parametros_cbs_ncm ON korva_fis__parametros_cbs (nivel, id_classificacao_fiscal, id_cnae);
CREATE INDEX ix_parametros_cbs_cnae ON korva_fis__parametros_cbs (nivel, id_cnae);

-- The rules of one tax classification (see the PostgreSQL script).
CREATE INDEX ix_parametros_ibs_cclasstrib ON korva_fis__parametros_ibs (id_cclasstrib);
CREATE INDEX ix_parametros_cbs_cclasstrib ON korva_fis__parametros_cbs (id_cclasstrib);

-- Each official table applied to the reference tables (see the PostgreSQL script).
CREATE TABLE korva_fis__atualizacao_tabela_oficial (
  id_atualizacao      INTEGER      NOT NULL PRIMARY KEY,
  tabela              VARCHAR(20)  NOT NULL,
  origem              VARCHAR(500) NOT NULL,
  formato             VARCHAR(4)   NOT NULL CONSTRAINT ck_atualizacao_tabela_formato CHECK (formato IN ('JSON', 'TSV')),
  data_publicacao     DATE         NOT NULL,
  hash_conteudo       VARCHAR(64)  NOT NULL,
  codigos_incluidos   INTEGER      NOT NULL,
  codigos_encerrados  INTEGER      NOT NULL,
  codigos_alterados   INTEGER      NOT NULL,
  csts_incluidos      INTEGER      NOT NULL,
  csts_encerrados     INTEGER      NOT NULL,
  csts_alterados      INTEGER      NOT NULL,
  regras_afetadas     INTEGER      NOT NULL,
  insistida           INTEGER      NOT NULL CONSTRAINT ck_atualizacao_tabela_insistida CHECK (insistida IN (0, 1)),
  usuario             VARCHAR(30)  NOT NULL,
  data_aplicacao      TIMESTAMP    NOT NULL
);

CREATE TABLE korva_fis__inconsistencia_contabilizacao (
  id_inconsistencia  INTEGER       NOT NULL PRIMARY KEY,
  codigo_empresa     INTEGER       NOT NULL CONSTRAINT fk_inconsistencia_empresa REFERENCES korva_fis__empresa (codigo_empresa),
  data               TIMESTAMP     NOT NULL,
  chave              NUMERIC,
  especie            VARCHAR(60),
  documento          VARCHAR(60),
  descricao_erro     VARCHAR(4000) NOT NULL
);
