/*
 * Reads the command line into a ReporterOptions in one pass over the arguments. parse() checks
 * each name, lets takeValue() fetch the value and converts it, then checks that nothing required
 * is missing. The first problem ends it with a message in *error. formatName() is the reverse of
 * the "-e" choice, so the two must change together.
 */
#include "reporteroptions.h"

namespace {

// 93600 seconds, accepted in both directions; it is wider than any real UTC offset.
constexpr int MaxTimeZone = 26 * 3600;

// Moves *index onto the value, so the caller's loop goes on behind it. The next argument is taken
// whatever it looks like: in "-db -f" the path becomes "-f".
bool takeValue(const QStringList &arguments, int *index, QString *value, QString *error)
{
    const QString &name = arguments.at(*index);
    if (*index + 1 >= arguments.size()) {
        *error = QStringLiteral("option %1 needs a value").arg(name);
        return false;
    }
    ++*index;
    *value = arguments.at(*index);
    return true;
}

} // namespace

// Works on a local copy and assigns it only at the end, so *options is unchanged after a failure.
bool ReporterOptions::parse(const QStringList &arguments, ReporterOptions *options, QString *error)
{
    ReporterOptions result;
    QStringList seen;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString name = arguments.at(i);
        static const QStringList known = {
            QStringLiteral("-tz"), QStringLiteral("-db"), QStringLiteral("-f"), QStringLiteral("-e"),
            QStringLiteral("-path"), QStringLiteral("-file"), QStringLiteral("-debug")};
        if (!known.contains(name)) {
            *error = QStringLiteral("unknown option \"%1\"").arg(name);
            return false;
        }
        // A repeated option is an error, not a silent choice of the last value.
        if (seen.contains(name)) {
            *error = QStringLiteral("option %1 given twice").arg(name);
            return false;
        }
        seen.append(name);
        // The only option without a value; it must be handled before takeValue(), which would
        // swallow the next argument.
        if (name == QLatin1String("-debug")) {
            result.debug = true;
            continue;
        }
        QString value;
        if (!takeValue(arguments, &i, &value, error))
            return false;
        if (name == QLatin1String("-tz")) {
            bool ok = false;
            const int tz = value.toInt(&ok);
            if (!ok || tz < -MaxTimeZone || tz > MaxTimeZone) {
                *error = QStringLiteral("-tz needs a UTC offset in seconds, got \"%1\"").arg(value);
                return false;
            }
            result.timeZone = tz;
        } else if (name == QLatin1String("-db")) {
            result.databasePath = value;
        } else if (name == QLatin1String("-f")) {
            result.templatePath = value;
        } else if (name == QLatin1String("-e")) {
            // Without "-e" the format keeps the default of ReporterOptions.
            if (value == QLatin1String("lm")) {
                result.format = Format::Preview;
            } else if (value == QLatin1String("xls")) {
                result.format = Format::Spreadsheet;
            } else if (value == QLatin1String("pdf")) {
                result.format = Format::Pdf;
            } else {
                *error = QStringLiteral("unknown output format \"%1\" (lm, xls or pdf)").arg(value);
                return false;
            }
        } else if (name == QLatin1String("-path")) {
            // Folder and file name are optional and stored unchecked.
            result.outputFolder = value;
        } else if (name == QLatin1String("-file")) {
            result.outputFile = value;
        }
    }
    // Asks whether the option was given, not what it holds, because a time zone of 0 is valid and
    // would look the same as a missing one.
    for (const char *required : {"-tz", "-db", "-f"}) {
        if (!seen.contains(QLatin1String(required))) {
            *error = QStringLiteral("option %1 is required").arg(QLatin1String(required));
            return false;
        }
    }
    // An option can be present with an empty value, as in -db "", which the loop above does not
    // catch.
    if (result.databasePath.isEmpty() || result.templatePath.isEmpty()) {
        *error = QStringLiteral("-db and -f need a file path");
        return false;
    }
    *options = result;
    return true;
}

QString ReporterOptions::usage()
{
    return QStringLiteral(
        "usage: reporter -tz SECONDS -db RESULT.db -f TEMPLATE.conf [-e lm|xls|pdf] "
        "[-path FOLDER] [-file NAME] [-debug]");
}

QString ReporterOptions::formatName(Format format)
{
    switch (format) {
    case Format::Preview: return QStringLiteral("lm");
    case Format::Spreadsheet: return QStringLiteral("xls");
    case Format::Pdf: return QStringLiteral("pdf");
    }
    return QString();
}
