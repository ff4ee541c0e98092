// The views of the transport schema, created after its tables (described in
// db/tables.hpp). The text of each is exactly what the engine receives.
#include "setup/schema_statements.hpp"

namespace vetrix::setup {

// Stop times are stored as minutes relative to the trip's partenza_minuti, so each view adds the
// two and wraps at 1440: a trip at 1430 with a stop at 25 gives 1455, then 15, shown as 00:15 with
// nothing marking the next day. The subquery takes the lowest and highest sub of each trip, which
// pick the first and last stops as its termini. All joins are inner: a trip with a null or
// unmatched id_azienda_subappalto drops out of the last two views, and one without tpl_giorni rows
// is missing from tpl_contratti_view rather than counted as zero. Dividing by 1000.0 keeps the
// fraction of a kilometre.
const char* const kViewStatements[] = {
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
    nullptr};

}  // namespace vetrix::setup
