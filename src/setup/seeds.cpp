// The four reference seeds share one pattern: BEGIN, one prepared INSERT
// reused for every entry up to the terminator, COMMIT. A failure says its
// message and returns false with the transaction left open (never rolled back).
#include <cstdio>

#include "context/context.hpp"
#include "db/connection.hpp"
#include "db/db.hpp"
#include "db/tables.hpp"
#include "setup/setup.hpp"

namespace vetrix::setup {

namespace {

constexpr const char* kInsertSpatialRefSys =
    "INSERT INTO spatial_ref_sys "
    "(srid, auth_name, auth_srid, ref_sys_name, proj4text, srtext) "
    "VALUES (?, ?, ?, ?, ?, ?)";
// SpatiaLite's own value for a reference system without a WKT.
constexpr const char* kUndefinedSrtext = "Undefined";

// The registries' rows, bound by the columns their values go to.
namespace t = db::tables;
constexpr int kCompanyId = t::kCompanies.param("id_azienda"), kCompanyName = t::kCompanies.param("denominazione"),
              kCompanyScarl = t::kCompanies.param("scarl"), kCompanyObsolete = t::kCompanies.param("obsoleta"),
              kCompanyShortName = t::kCompanies.param("nome_breve");
constexpr int kBodyId = t::kPublicBodies.param("id_ente"), kBodyName = t::kPublicBodies.param("denominazione"),
              kBodyObsolete = t::kPublicBodies.param("obsoleto");
constexpr int kLotId = t::kLots.param("id_lotto"), kLotName = t::kLots.param("denominazione");

// Inserts every entry before the terminator (negative id or absent name).
template <typename Entry, typename Id, typename Name, typename Bind>
bool seed_table(const db::Connection& db, diag::Line progress, const char* sql, const Entry* entries, Id id,
                Name name, Bind bind) {
  diag::print(progress);
  if (!db.exec("BEGIN")) return false;
  db::Statement insert;
  if (!db.prepare(insert, sql)) return false;
  for (const Entry* e = entries; id(*e) >= 0 && name(*e) != nullptr; ++e) {
    insert.rebind();
    bind(insert, *e);
    if (!insert.execute()) return false;
  }
  insert.finalize();
  return db.exec("COMMIT");
}

// Takes the next entry of the WKT dataset for the reference system `srid`:
// its text when it belongs to that srid, "Undefined" when it belongs to
// another one or the dataset is absent or used up (then `next` stays put).
const char* next_srtext(const data::SpatialRefText*& next, int32_t srid) {
  if (next == nullptr || next->srid < 0 || next->srtext == nullptr) return kUndefinedSrtext;
  const data::SpatialRefText* entry = next++;
  return entry->srid == srid ? entry->srtext : kUndefinedSrtext;
}

}  // namespace

bool set_up_database(RunContext& ctx) {
  return init_spatial_metadata(ctx) && enable_foreign_keys(ctx) && seed_spatial_ref_sys(ctx) && create_schema(ctx) &&
         seed_companies(ctx) && seed_public_bodies(ctx) && seed_lots(ctx);
}

bool seed_spatial_ref_sys(RunContext& ctx, const data::SpatialRefSys* entries, const data::SpatialRefText* texts) {
  const data::SpatialRefText* next = texts;
  return seed_table(
      ctx.connection, diag::Line::seeding_reference_systems, kInsertSpatialRefSys, entries,
      [](const data::SpatialRefSys& e) { return e.srid; },
      [](const data::SpatialRefSys& e) { return e.auth_name; },
      [&next](db::Statement& s, const data::SpatialRefSys& e) {
        s.integer(1, e.srid);
        s.text(2, e.auth_name);
        s.integer(3, e.auth_srid);
        s.text(4, e.ref_sys_name);
        s.text(5, e.proj4text);
        s.text(6, next_srtext(next, e.srid));
      });
}

bool seed_companies(RunContext& ctx, const data::Company* entries) {
  return seed_table(
      ctx.connection, diag::Line::seeding_companies, db::insert_sql(t::kCompanies).c_str(), entries,
      [](const data::Company& e) { return e.id; }, [](const data::Company& e) { return e.denominazione; },
      [](db::Statement& s, const data::Company& e) {
        s.integer(kCompanyId, e.id);
        s.text(kCompanyName, e.denominazione);
        s.integer(kCompanyScarl, e.scarl);
        s.integer(kCompanyObsolete, e.obsoleta);
        s.text_or_null(kCompanyShortName, e.nome_breve);
      });
}

bool seed_public_bodies(RunContext& ctx, const data::PublicBody* entries) {
  return seed_table(
      ctx.connection, diag::Line::seeding_public_bodies, db::insert_sql(t::kPublicBodies).c_str(), entries,
      [](const data::PublicBody& e) { return e.id; }, [](const data::PublicBody& e) { return e.denominazione; },
      [](db::Statement& s, const data::PublicBody& e) {
        s.integer(kBodyId, e.id);
        s.text(kBodyName, e.denominazione);
        s.integer(kBodyObsolete, e.obsoleto);
      });
}

bool seed_lots(RunContext& ctx, const data::Lot* entries) {
  return seed_table(
      ctx.connection, diag::Line::seeding_lots, db::insert_sql(t::kLots).c_str(), entries,
      [](const data::Lot& e) { return e.id; }, [](const data::Lot& e) { return e.denominazione; },
      [](db::Statement& s, const data::Lot& e) {
        s.integer(kLotId, e.id);
        s.text(kLotName, e.denominazione);
      });
}

}  // namespace vetrix::setup
