// The .xlsx workbooks the exports write, loaded at the first .xlsx export.
#include <xlsxwriter.h>

#include "platform/dynlib/dynlib.h"

// Every entry point the program calls: result, name, parameters, arguments.
#define LIBXLSXWRITER_ENTRIES(X)                                                                  \
    X(lxw_workbook*, workbook_new_opt, (const char* filename, lxw_workbook_options* options),     \
      (filename, options))                                                                        \
    X(lxw_worksheet*, workbook_add_worksheet, (lxw_workbook * workbook, const char* sheetname),   \
      (workbook, sheetname))                                                                      \
    X(lxw_format*, workbook_add_format, (lxw_workbook * workbook), (workbook))                    \
    X(lxw_error, workbook_close, (lxw_workbook * workbook), (workbook))                           \
    X(void, lxw_workbook_free, (lxw_workbook * workbook), (workbook))                             \
    X(char*, lxw_strerror, (lxw_error error_num), (error_num))                                    \
    X(void, format_set_font_name, (lxw_format * format, const char* font_name),                   \
      (format, font_name))                                                                        \
    X(void, format_set_font_size, (lxw_format * format, double size), (format, size))             \
    X(void, format_set_font_charset, (lxw_format * format, uint8_t value), (format, value))       \
    X(void, format_set_num_format_index, (lxw_format * format, uint8_t index), (format, index))   \
    X(lxw_error, worksheet_write_string,                                                          \
      (lxw_worksheet * worksheet, lxw_row_t row, lxw_col_t col, const char* string,               \
       lxw_format* format),                                                                       \
      (worksheet, row, col, string, format))                                                      \
    X(lxw_error, worksheet_write_number,                                                          \
      (lxw_worksheet * worksheet, lxw_row_t row, lxw_col_t col, double number,                    \
       lxw_format* format),                                                                       \
      (worksheet, row, col, number, format))                                                      \
    X(lxw_error, worksheet_set_column,                                                            \
      (lxw_worksheet * worksheet, lxw_col_t first_col, lxw_col_t last_col, double width,          \
       lxw_format* format),                                                                       \
      (worksheet, first_col, last_col, width, format))                                            \
    X(lxw_error, worksheet_repeat_rows,                                                           \
      (lxw_worksheet * worksheet, lxw_row_t first_row, lxw_row_t last_row),                       \
      (worksheet, first_row, last_row))                                                           \
    X(void, worksheet_set_landscape, (lxw_worksheet * worksheet), (worksheet))                    \
    X(void, worksheet_set_paper, (lxw_worksheet * worksheet, uint8_t paper_type),                 \
      (worksheet, paper_type))                                                                    \
    X(void, worksheet_set_margins,                                                                \
      (lxw_worksheet * worksheet, double left, double right, double top, double bottom),          \
      (worksheet, left, right, top, bottom))                                                      \
    X(void, worksheet_fit_to_pages, (lxw_worksheet * worksheet, uint16_t width, uint16_t height), \
      (worksheet, width, height))                                                                 \
    X(void, worksheet_gridlines, (lxw_worksheet * worksheet, uint8_t option), (worksheet, option))

// The rows above are handed to DYNLIB_LIBRARY together with the library's name, its file and the
// name "APP_LIBXLSXWRITER". Each signature and each argument list stands in its own parentheses,
// because the preprocessor would otherwise split it at its commas and X would get more than four
// arguments. The argument list repeats the parameter names in their order, so a parameter added to
// a row has to be added in both places. The types come from xlsxwriter.h and must agree with it.
// In libxlsxwriter, workbook_close writes the file and releases the workbook, while
// lxw_workbook_free releases one without writing it.
DYNLIB_LIBRARY(LibXlsxWriter, LIBXLSXWRITER_ENTRIES, APP_LIBXLSXWRITER_FILE, "APP_LIBXLSXWRITER")
