// Export script template: copied to prg/ex_<form set>.js by the report
// output when a report has none.  It runs in the export sandbox and sees
// only: rows (count, fields, value(i, name), row(i)), vars (the report's
// variables, nTotpage and the criteria), xls (column, head, title, eprint:
// the spreadsheet list), file (choose, write, writeLine) and csv(value).
//
// This template writes every field of every row as CSV to a file the user
// picks.  To write a formatted workbook instead, list its columns, e.g.
//   xls.title("期間服務記錄明細表");
//   xls.column("C,0,  12,11,11,00,服務單號,tradeno");
//   xls.column("C,0,  20,11,11,00,客戶名稱,ctmname");
//   xls.eprint();
if (file.choose("export.csv")) {
  file.writeLine(rows.fields.join(","));
  for (var i = 0; i < rows.count; ++i) {
    var line = [];
    for (var k = 0; k < rows.fields.length; ++k) line.push(csv(rows.value(i, rows.fields[k])));
    file.writeLine(line.join(","));
  }
}
