// mkrefdb OUTPUT SQLFILE...
// Creates OUTPUT anew and executes each SQL file into it, in the order given.
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: mkrefdb OUTPUT SQLFILE...\n");
        return 2;
    }
    const std::string out = argv[1];
    // Everything is built in a side file, so a failing script leaves an existing OUTPUT as it was.
    const std::string tmp = out + ".tmp";
    // A leftover from an aborted run must go: SQLite would open it and the scripts would meet its
    // old tables.
    std::remove(tmp.c_str());

    sqlite3 *db = nullptr;
    if (sqlite3_open(tmp.c_str(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "mkrefdb: cannot create %s\n", tmp.c_str());
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i]);
        if (!in) {
            std::fprintf(stderr, "mkrefdb: cannot read %s\n", argv[i]);
            sqlite3_close(db);
            return 1;
        }
        std::stringstream text;
        text << in.rdbuf();
        char *error = nullptr;
        // Runs all statements of the file; the message is allocated by SQLite and must be released
        // with sqlite3_free.
        if (sqlite3_exec(db, text.str().c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::fprintf(stderr, "mkrefdb: %s: %s\n", argv[i], error ? error : "error");
            sqlite3_free(error);
            sqlite3_close(db);
            return 1;
        }
    }
    // Closed before the rename, so that the finished file is no longer in use when it takes its
    // final name.
    sqlite3_close(db);
    if (std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "mkrefdb: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
