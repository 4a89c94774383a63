#pragma once

#include <QString>
#include <QStringList>

// What the client asks of one run: the command line the reports tab builds
// ("-tz N -db FILE -f FILE [-e lm|xls|pdf] [-path DIR -file NAME] [-debug]").
struct ReporterOptions
{
    enum class Format { Preview, Spreadsheet, Pdf };

    int timeZone = 0;          // the user's UTC offset, seconds east of UTC
    QString databasePath;      // the job's result database
    QString templatePath;      // the template description (.conf)
    Format format = Format::Preview;
    QString outputFolder;      // empty: the format's default folder
    QString outputFile;        // empty: a name made from the report
    bool debug = false;

    // Fills `options` from the arguments after the program name; false with
    // `error` saying which argument is wrong.
    static bool parse(const QStringList &arguments, ReporterOptions *options, QString *error);
    static QString usage();
    static QString formatName(Format format);
};
