#pragma once
// Renders the user manual, kept as HTML text in the repository, to an A4 PDF.
//
// The source is the subset of HTML and CSS that QTextDocument understands. On top of it:
//   - "{version}" anywhere in the text is replaced with the program's version;
//   - "<!--toc-->" is replaced with a table of the chapters (the <h1> headings) and their pages;
//   - an image source "NAME.png#crop=X,Y,W,H" takes that rectangle of the file NAME.png, which is
//     looked for in the image folders in the order given.
// Every page after the first carries the manual's title and the chapter as a running head and
// its number at the bottom.
#include <QString>
#include <QStringList>

namespace qmdocs {

struct ManualOptions {
  QString source;  // the HTML file
  QString output;  // the PDF file to write
  QStringList imageFolders;
  QString version;
  QString title;  // document title and running head
};

// Writes the PDF. False, with error set, when the source or an image cannot be read, an image's
// crop rectangle leaves the image, the source has no chapter, or the PDF cannot be written.
bool BuildManualPdf(const ManualOptions &options, QString &error);

}  // namespace qmdocs
