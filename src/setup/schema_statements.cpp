// Statements that create the transport schema, sent one by one in this order.
// The text of each is exactly what the engine receives.
#include "setup/schema_statements.hpp"

namespace vetrix::setup {

// Order matters: referenced tables precede those that refer to them, and geometry columns and
// indexes follow their table. Stop times are minutes relative to the trip's departure, so the
// views add both and wrap at 1440: departure 1425 plus arrival 30 gives 1455, then 15, shown as
// 00:15. tpl_corse_view takes the termini from the lowest and highest sub, so sub must follow the
// stop order. tpl_contratti_view multiplies by the trip's rows in tpl_giorni: 12500 metres on 200
// days give 2500 km. Inner joins drop trips without stop times from the former and without days
// from the latter.
const char* const kSchemaStatements[] = {
    "BEGIN",
    "CREATE TABLE tpl_aziende (\n"
    "id_azienda INTEGER NOT NULL PRIMARY KEY,\n"
    "denominazione TEXT NOT NULL,\n"
    "scarl INTEGER NOT NULL,\n"
    "obsoleta INTEGER NOT NULL,\n"
    "nome_breve TEXT)",
    "CREATE TABLE tpl_enti (\n"
    "id_ente INTEGER NOT NULL PRIMARY KEY,\n"
    "denominazione TEXT NOT NULL,\n"
    "obsoleto INTEGER NOT NULL)",
    "CREATE TABLE tpl_lotti (\n"
    "id_lotto INTEGER NOT NULL PRIMARY KEY,\n"
    "denominazione TEXT NOT NULL)",
    "CREATE TABLE tpl_comunicazione (\n"
    "id_azienda INTEGER NOT NULL,\n"
    "id_lotto INTEGER NOT NULL,\n"
    "mittente TEXT NOT NULL,\n"
    "data_inizio DATETIME NOT NULL,\n"
    "data_fine DATETIME NOT NULL,\n"
    "tipo TEXT NOT NULL,\n"
    "livello TEXT NOT NULL,\n"
    "data_ricezione TIMESTAMP NOT NULL,\n"
    "nro_protocollo INTEGER NOT NULL,\n"
    "CONSTRAINT fk_comunicazione_lotto FOREIGN KEY (id_lotto) REFERENCES tpl_lotti (id_lotto),\n"
    "CONSTRAINT fk_comunicazione_azienda FOREIGN KEY (id_azienda) REFERENCES tpl_aziende (id_azienda))",
    "CREATE TABLE tpl_cadenze (\n"
    "cadenza TEXT NOT NULL PRIMARY KEY,\n"
    "denominazione TEXT NOT NULL)",
    "CREATE TABLE tpl_calendario (\n"
    "data DATETIME NOT NULL,\n"
    "cadenza TEXT NOT NULL,\n"
    "note TEXT,\n"
    "CONSTRAINT pk_calendario PRIMARY KEY (data, cadenza),\n"
    "CONSTRAINT fk_calendario_cadenza FOREIGN KEY (cadenza) REFERENCES tpl_cadenze (cadenza))",
    "CREATE INDEX idx_calendario_cadenza \n"
    "ON tpl_calendario (cadenza)",
    "CREATE TABLE tpl_rivendite (\n"
    "codice_rivendita TEXT NOT NULL PRIMARY KEY,\n"
    "denominazione TEXT NOT NULL,\n"
    "ragione_sociale TEXT,\n"
    "ubicazione TEXT,\n"
    "chiusura TEXT)",
    "SELECT AddGeometryColumn('tpl_rivendite', 'geometry', 3003, 'POINT', 'XY')",
    "SELECT CreateSpatialIndex('tpl_rivendite', 'geometry')",
    "CREATE TABLE tpl_fermate (\n"
    "codice_fermata TEXT NOT NULL PRIMARY KEY,\n"
    "denominazione TEXT NOT NULL,\n"
    "ubicazione TEXT)",
    "SELECT AddGeometryColumn('tpl_fermate', 'geometry', 3003, 'POINT', 'XY')",
    "SELECT CreateSpatialIndex('tpl_fermate', 'geometry')",
    "CREATE TABLE tpl_tratte (\n"
    "id_tratta INTEGER NOT NULL PRIMARY KEY,\n"
    "codice_fermata_inizio TEXT NOT NULL,\n"
    "codice_fermata_fine TEXT NOT NULL,\n"
    "lunghezza_metri DOUBLE NOT NULL,\n"
    "CONSTRAINT fk_tratte_inizio FOREIGN KEY (codice_fermata_inizio) REFERENCES tpl_fermate (codice_fermata),\n"
    "CONSTRAINT fk_tratte_fine FOREIGN KEY (codice_fermata_fine) REFERENCES tpl_fermate (codice_fermata))",
    "SELECT AddGeometryColumn('tpl_tratte', 'geometry', 3003, 'LINESTRING', 'XY')",
    "SELECT CreateSpatialIndex('tpl_tratte', 'geometry')",
    "CREATE INDEX idx_tratte_inizio \n"
    "ON tpl_tratte (codice_fermata_inizio)",
    "CREATE INDEX idx_tratte_fine \n"
    "ON tpl_tratte (codice_fermata_fine)",
    "CREATE TABLE tpl_percorsi (\n"
    "codice_percorso TEXT NOT NULL PRIMARY KEY,\n"
    "denominazione TEXT,\n"
    "lunghezza_metri DOUBLE NOT NULL)",
    "SELECT AddGeometryColumn('tpl_percorsi', 'geometry', 3003, 'LINESTRING', 'XY')",
    "SELECT CreateSpatialIndex('tpl_percorsi', 'geometry')",
    "CREATE TABLE tpl_percorsi_tratte (\n"
    "codice_percorso TEXT NOT NULL,\n"
    "sub INTEGER NOT NULL,\n"
    "id_tratta INTEGER NOT NULL,\n"
    "CONSTRAINT pk_percorsi_tratte PRIMARY KEY (codice_percorso, sub),\n"
    "CONSTRAINT fk_percorsitratte_percorso FOREIGN KEY (codice_percorso) REFERENCES tpl_percorsi (codice_percorso),\n"
    "CONSTRAINT fk_percorsitratta_tratta FOREIGN KEY (id_tratta) REFERENCES tpl_tratte (id_tratta))",
    "CREATE INDEX idx_percorsitratte_tratta \n"
    "ON tpl_percorsi_tratte (id_tratta)",
    "CREATE TABLE tpl_corse_standard (\n"
    "id_corsa_standard INTEGER NOT NULL PRIMARY KEY,\n"
    "codice_percorso TEXT NOT NULL,\n"
    "durata_minuti INTEGER NOT NULL,\n"
    "CONSTRAINT fk_corsestandard_percorso FOREIGN KEY (codice_percorso) REFERENCES tpl_percorsi (codice_percorso))",
    "CREATE INDEX idx_corsestandard_percorso \n"
    "ON tpl_corse_standard (codice_percorso)",
    "CREATE TABLE tpl_corse_standard_orari (\n"
    "id_corsa_standard INTEGER NOT NULL,\n"
    "sub INTEGER NOT NULL,\n"
    "progressiva_metri DOUBLE NOT NULL,\n"
    "codice_fermata TEXT NOT NULL,\n"
    "arrivo_minuti INTEGER NOT NULL,\n"
    "partenza_minuti INTEGER NOT NULL,\n"
    "fermata_primaria INTEGER NOT NULL,\n"
    "fermata_facoltativa INTEGER NOT NULL,\n"
    "non_effettua_fermata INTEGER NOT NULL,\n"
    "CONSTRAINT pk_corse_standard_orari PRIMARY KEY (id_corsa_standard, sub),\n"
    "CONSTRAINT fk_corsestandardorari_corsastandard FOREIGN KEY (id_corsa_standard) REFERENCES tpl_corse_standard (id_corsa_standard),\n"
    "CONSTRAINT fk_corsestandardorari_fermata FOREIGN KEY (codice_fermata) REFERENCES tpl_fermate (codice_fermata))",
    "CREATE INDEX idx_corsestandardorari_fermata \n"
    "ON tpl_corse_standard_orari (codice_fermata)",
    "CREATE TABLE tpl_linee_standard (\n"
    "sigla_linea TEXT NOT NULL,\n"
    "id_ente INTEGER NOT NULL,\n"
    "denominazione TEXT NOT NULL,\n"
    "descrizione_percorso TEXT NOT NULL,\n"
    "CONSTRAINT pk_linee_standard PRIMARY KEY (sigla_linea, id_ente),\n"
    "CONSTRAINT fk_linee_standard_ente FOREIGN KEY (id_ente) REFERENCES tpl_enti (id_ente))",
    "CREATE INDEX idx_linee_standard_ente \n"
    "ON tpl_linee_standard (id_ente)",
    "CREATE TABLE tpl_linee_aziendali (\n"
    "codice_linea_aziendale TEXT NOT NULL PRIMARY KEY,\n"
    "sigla_linea TEXT NOT NULL,\n"
    "id_ente INTEGER NOT NULL,\n"
    "CONSTRAINT fk_linee_aziendali_linea FOREIGN KEY (sigla_linea, id_ente) REFERENCES tpl_linee_standard (sigla_linea, id_ente))",
    "CREATE INDEX idx_linee_aziendali_linea \n"
    "ON tpl_linee_aziendali (sigla_linea, id_ente)",
    "CREATE TABLE tpl_corse (\n"
    "id_corsa INTEGER NOT NULL PRIMARY KEY,\n"
    "safe_id INTEGER NOT NULL,\n"
    "codice_corsa_aziendale TEXT,\n"
    "codice_linea_aziendale TEXT NOT NULL,\n"
    "verso TEXT NOT NULL,\n"
    "id_corsa_standard INTEGER NOT NULL,\n"
    "partenza_minuti INTEGER NOT NULL,\n"
    "id_azienda_gestione INTEGER NOT NULL,\n"
    "id_azienda_subappalto INTEGER NOT NULL,\n"
    "id_ente INTEGER NOT NULL,\n"
    "CONSTRAINT fk_corse_linea FOREIGN KEY (codice_linea_aziendale) REFERENCES tpl_linee_aziendali (codice_linea_aziendale),\n"
    "CONSTRAINT fk_corse_corsa_standard FOREIGN KEY (id_corsa_standard) REFERENCES tpl_corse_standard (id_corsa_standard),\n"
    "CONSTRAINT fk_corse_azienda_gestione FOREIGN KEY (id_azienda_gestione) REFERENCES tpl_aziende (id_azienda),\n"
    "CONSTRAINT fk_corse_azienda_subappalto FOREIGN KEY (id_azienda_subappalto) REFERENCES tpl_aziende (id_azienda),\n"
    "CONSTRAINT fk_corse_ente FOREIGN KEY (id_ente) REFERENCES tpl_enti (id_ente))",
    "CREATE INDEX idx_corse_linea \n"
    "ON tpl_corse (codice_linea_aziendale)",
    "CREATE INDEX idx_corse_corsastandard \n"
    "ON tpl_corse (id_corsa_standard)",
    "CREATE INDEX idx_corse_azienda_gestione \n"
    "ON tpl_corse (id_azienda_gestione)",
    "CREATE INDEX idx_corse_azienda_subappalto \n"
    "ON tpl_corse (id_azienda_subappalto)",
    "CREATE INDEX idx_corse_ente \n"
    "ON tpl_corse (id_ente)",
    "CREATE TABLE tpl_periodi (\n"
    "id_corsa INTEGER NOT NULL,\n"
    "data_inizio DATETIME NOT NULL,\n"
    "data_fine DATETIME NOT NULL,\n"
    "cadenza TEXT NOT NULL,\n"
    "periodo_esclusione INTEGER NOT NULL,\n"
    "CONSTRAINT pk_periodi PRIMARY KEY (id_corsa, data_inizio, data_fine, cadenza),\n"
    "CONSTRAINT fk_periodi_corsa FOREIGN KEY (id_corsa) REFERENCES tpl_corse (id_corsa),\n"
    "CONSTRAINT fk_periodi_cadenza FOREIGN KEY (cadenza) REFERENCES tpl_cadenze (cadenza))",
    "CREATE INDEX idx_periodi_cadenza \n"
    "ON tpl_periodi (cadenza)",
    "CREATE TABLE tpl_giorni (\n"
    "id_corsa INTEGER NOT NULL,\n"
    "data DATETIME NOT NULL,\n"
    "CONSTRAINT pk_giorni PRIMARY KEY (id_corsa, data),\n"
    "CONSTRAINT fk_giorni_corsa FOREIGN KEY (id_corsa) REFERENCES tpl_corse (id_corsa))",
    "CREATE INDEX idx_giorni_data \n"
    "ON tpl_giorni (data)",
    "CREATE VIEW tpl_orari_view AS\n"
    "SELECT c.id_corsa AS id_corsa, s.sub AS sub, s.codice_fermata AS codice_fermata, f.denominazione AS denominazione_fermata, f.ubicazione AS ubicazione_fermata, (s.progressiva_metri/1000.0) AS progressiva_km, strftime('%H:%M', '00:00', '+' || (((s.arrivo_minuti+c.partenza_minuti)%1440)/60) || ' hours', '+' || (((s.arrivo_minuti+c.partenza_minuti)%1440)%60) || ' minutes') AS arrivo, strftime('%H:%M', '00:00', '+' || (((s.partenza_minuti+c.partenza_minuti)%1440)/60) || ' hours', '+' || (((s.partenza_minuti+c.partenza_minuti)%1440)%60) || ' minutes') AS partenza, s.fermata_primaria AS fermata_primaria, s.fermata_facoltativa AS fermata_facoltativa, s.non_effettua_fermata AS non_effettua_fermata\n"
    "FROM tpl_corse AS c, tpl_corse_standard_orari AS s, tpl_fermate AS f\n"
    "WHERE c.id_corsa_standard = s.id_corsa_standard AND s.codice_fermata = f.codice_fermata",
    "CREATE VIEW tpl_corse_view AS\n"
    "SELECT c.id_corsa AS id_corsa, c.codice_corsa_aziendale AS codice_corsa_aziendale, c.codice_linea_aziendale AS codice_linea_aziendale, c.verso AS verso, l.sigla_linea AS linea_standard, l.denominazione AS denominazione_linea, l.descrizione_percorso AS percorso_linea, l.id_ente AS id_ente_titolare_linea, e1.denominazione AS ente_titolare_linea, c.id_azienda_gestione AS id_azienda_gestione, a1.denominazione AS denominazione_azienda_gestione, c.id_azienda_subappalto AS id_azienda_subappalto, a2.denominazione AS denominazione_azienda_subappalto, c.id_ente AS id_ente_finanziatore_corsa, e2.denominazione AS ente_finanziatore_corsa, p.codice_percorso AS codice_percorso, p.denominazione AS denominazione_percorso, (p.lunghezza_metri/1000.0) AS lunghezza_km, s.durata_minuti AS durata_minuti, strftime('%H:%M', '00:00', '+' || (((ss1.partenza_minuti+c.partenza_minuti)%1440)/60) || ' hours', '+' || (((ss1.partenza_minuti+c.partenza_minuti)%1440)%60) || ' minutes') AS partenza, ss1.codice_fermata AS codice_capolinea_partenza, f1.denominazione AS capolinea_partenza, strftime('%H:%M', '00:00', '+' || (((ss2.arrivo_minuti+c.partenza_minuti)%1440)/60) || ' hours', '+' || (((ss2.arrivo_minuti+c.partenza_minuti)%1440)%60) || ' minutes') AS arrivo, ss2.codice_fermata AS codice_capolinea_arrivo, f2.denominazione AS capolinea_arrivo\n"
    "FROM\n"
    "(SELECT c.id_corsa AS corsa_id, Min(ss.sub) AS min_sub, Max(ss.sub) AS max_sub\n"
    "FROM tpl_corse AS c, tpl_corse_standard AS s, tpl_corse_standard_orari AS ss\n"
    "WHERE c.id_corsa_standard = s.id_corsa_standard AND ss.id_corsa_standard = s.id_corsa_standard\n"
    "GROUP BY c.id_corsa),\n"
    "tpl_percorsi AS p, tpl_corse_standard AS s, tpl_linee_standard AS l, tpl_linee_aziendali AS la, tpl_enti AS e1, tpl_enti AS e2, tpl_aziende AS a1, tpl_aziende AS a2, tpl_corse AS c, tpl_corse_standard_orari AS ss1, tpl_corse_standard_orari AS ss2, tpl_fermate AS f1, tpl_fermate AS f2\n"
    "WHERE c.id_corsa = corsa_id AND ss1.id_corsa_standard = c.id_corsa_standard AND ss1.sub = min_sub AND ss2.id_corsa_standard = c.id_corsa_standard AND ss2.sub = max_sub AND c.id_corsa_standard = s.id_corsa_standard AND s.codice_percorso = p.codice_percorso AND c.codice_linea_aziendale = la.codice_linea_aziendale AND la.sigla_linea = l.sigla_linea AND la.id_ente = l.id_ente AND l.id_ente = e1.id_ente AND c.id_ente = e2.id_ente AND c.id_azienda_gestione = a1.id_azienda AND c.id_azienda_subappalto = a2.id_azienda AND f1.codice_fermata = ss1.codice_fermata AND f2.codice_fermata = ss2.codice_fermata",
    "CREATE VIEW tpl_contratti_view AS\n"
    "SELECT c.id_corsa AS id_corsa, c.codice_corsa_aziendale AS codice_corsa_aziendale, c.codice_linea_aziendale AS codice_linea_aziendale, c.verso AS verso, l.sigla_linea AS linea_standard, l.denominazione AS denominazione_linea, l.descrizione_percorso AS percorso_linea, l.id_ente AS id_ente_titolare_linea, e1.denominazione AS ente_titolare_linea, c.id_azienda_gestione AS id_azienda_gestione, a1.denominazione AS denominazione_azienda_gestione, c.id_azienda_subappalto AS id_azienda_subappalto, a2.denominazione AS denominazione_azienda_subappalto, c.id_ente AS id_ente_finanziatore_corsa, e2.denominazione AS ente_finanziatore_corsa, p.codice_percorso AS codice_percorso, p.denominazione AS denominazione_percorso, (p.lunghezza_metri/1000.0) AS lunghezza_km, s.durata_minuti AS durata_minuti, count(g.data) AS giorni_effettuazione, ((p.lunghezza_metri*count(g.data))/1000.0) AS km_periodo, (s.durata_minuti*count(g.data)) AS minuti_periodo\n"
    "FROM tpl_corse AS c, tpl_percorsi AS p, tpl_corse_standard AS s, tpl_linee_standard AS l, tpl_linee_aziendali AS la, tpl_enti AS e1, tpl_enti AS e2, tpl_aziende AS a1, tpl_aziende AS a2, tpl_giorni AS g\n"
    "WHERE c.id_corsa_standard = s.id_corsa_standard AND s.codice_percorso = p.codice_percorso AND c.codice_linea_aziendale = la.codice_linea_aziendale AND la.sigla_linea = l.sigla_linea AND la.id_ente = l.id_ente AND l.id_ente = e1.id_ente AND c.id_ente = e2.id_ente AND c.id_azienda_gestione = a1.id_azienda AND c.id_azienda_subappalto = a2.id_azienda AND c.id_corsa = g.id_corsa\n"
    "GROUP BY c.id_corsa",
    "COMMIT",
    nullptr};

}  // namespace vetrix::setup
