// The spreadsheet form, through libxlsxwriter: one worksheet per sheet, its
// header frozen and filtered, widths that fit the texts, numbers as numbers.
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <map>

#include "report/forms.hpp"

#include "files/zip.hpp"

namespace vetrix::report {

namespace {

// Letters in a UTF-8 text (continuation bytes not counted).
std::size_t letters(const std::string& text) {
  // Widths are counted in letters, not bytes: `è` takes two bytes, and the second, a continuation
  // byte, adds nothing.
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// The number format that shows as many decimals as the text form does.
std::string number_format(const std::string& text) {
  // The decimals are counted from the text: 9.19 gives the format 0.00, and 12 gives 0.
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos) return "0";
  return "0." + std::string(text.size() - dot - 1, '0');
}

// The widest a column may get, in the character units of worksheet_set_column.
constexpr double kMaxWidth = 80;

}  // namespace

bool write_xlsx(const std::string& path, const std::vector<const Sheet*>& sheets, const std::string& title) {
  lxw_workbook_options options = {};
  // In this mode a row cannot be returned to once a later one is begun, so the header and the rows
  // below are written strictly from top to bottom.
  options.constant_memory = LXW_TRUE;  // rows go to the file as they are written
  lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
  if (!book) return false;
  // The properties take a pointer to non-const characters, hence a copy that can be modified.
  std::string title_text = title;
  lxw_doc_properties properties = {};
  properties.title = title_text.data();
  workbook_set_properties(book, &properties);
  lxw_format* header = workbook_add_format(book);
  format_set_bold(header);
  // One format per number of decimals, shared by the sheets of the book, instead of a new one for
  // each cell.
  std::map<std::string, lxw_format*> numbers;
  for (const Sheet* sheet : sheets) {
    lxw_worksheet* ws = workbook_add_worksheet(book, sheet->name.c_str());
    if (!ws) {
      // Closing also frees the book, so it is needed on this way out as well.
      workbook_close(book);
      return false;
    }
    const std::size_t columns = sheet->columns.size();
    // A heading of 7 letters asks for 11; a text of 20 letters below it raises that to 21, and one
    // of 200 is cut to kMaxWidth.
    std::vector<double> widths(columns, 0);
    for (std::size_t c = 0; c < columns; ++c) widths[c] = static_cast<double>(letters(sheet->columns[c])) + 4;  // the filter's button
    for (const auto& row : sheet->rows)
      for (std::size_t c = 0; c < row.size() && c < columns; ++c)
        widths[c] = std::max(widths[c], static_cast<double>(letters(row[c].text)) + 1);
    for (std::size_t c = 0; c < columns; ++c)
      worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), std::min(widths[c], kMaxWidth),
                           nullptr);
    worksheet_freeze_panes(ws, 1, 0);
    // The header is row 0, so the number of rows is also the index of the last one: 3 rows end at
    // row 3.
    const lxw_row_t last = static_cast<lxw_row_t>(sheet->rows.size());
    // Without columns, `columns - 1` would wrap round to a huge number.
    if (columns > 0) worksheet_autofilter(ws, 0, 0, last, static_cast<lxw_col_t>(columns - 1));
    for (std::size_t c = 0; c < columns; ++c)
      worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), sheet->columns[c].c_str(), header);
    lxw_row_t r = 1;
    for (const auto& row : sheet->rows) {
      // Cells beyond the sheet's columns are left out, and a short row simply ends early.
      for (std::size_t c = 0; c < row.size() && c < columns; ++c) {
        const Cell& cell = row[c];
        const auto col = static_cast<lxw_col_t>(c);
        if (cell.is_number) {
          const std::string fmt = number_format(cell.text);
          // A reference into the map: the first use of a format finds null, and the new format is
          // stored for later cells.
          lxw_format*& f = numbers[fmt];
          if (!f) {
            f = workbook_add_format(book);
            format_set_num_format(f, fmt.c_str());
          }
          worksheet_write_number(ws, r, col, cell.number, f);
        } else if (!cell.text.empty()) {
          worksheet_write_string(ws, r, col, cell.text.c_str(), nullptr);
        }
      }
      ++r;
    }
  }
  // The workbook is put together on closing, so a failure to write shows up here; `book` must not
  // be used afterwards.
  return workbook_close(book) == LXW_NO_ERROR;
}

std::string xlsx_title(const std::string& path) {
  int error = 0;
  const files::Zip archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
  if (!archive) return "";
  std::string core;
  if (zip_file_t* file = zip_fopen(archive.get(), "docProps/core.xml", 0)) {
    char buffer[4096];
    zip_int64_t n;
    // Stops reading at about 1 MiB, so an odd file cannot fill the memory.
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0 && core.size() < (1 << 20))
      core.append(buffer, static_cast<std::size_t>(n));
    zip_fclose(file);
  }
  const std::size_t open = core.find("<dc:title>"), close = core.find("</dc:title>");
  // An empty answer stands for no title, and cannot equal the report's own, which begins with
  // `vetrix: `.
  if (open == std::string::npos || close == std::string::npos || close < open) return "";
  // The opening tag is 10 characters long: with it at 100 and the closing tag at 125, the title is
  // the 15 characters from 110.
  return core.substr(open + 10, close - open - 10);
}

}  // namespace vetrix::report
