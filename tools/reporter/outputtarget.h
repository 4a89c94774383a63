#pragma once

#include <QString>

#include "reporteroptions.h"

struct ReportDocument;

// Where a run writes its file. The folder is "-path" when given, else the
// result database's folder for the preview and the user's documents folder
// for files; the name is "-file" when given, else one made from the report.
// The name must be a plain file name: the file always lands directly inside
// that folder.
class OutputTarget
{
public:
    static bool resolve(const ReporterOptions &options, const ReportDocument &document, QString *path,
                        QString *error);
    static QString extension(ReporterOptions::Format format);
    static bool isPlainFileName(const QString &name);
};
