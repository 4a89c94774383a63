#pragma once

#include <QString>

// Where WebKit keeps what pages store: inside the program's cache folder,
// never in the user's home folder, and without the icon database (the pages
// are ours and need no remembered site icons). Every web view calls it
// before it shows a page; it takes effect once per process.
namespace WebStorage {

void setUp();
// The folder pages' local storage and caches go to; empty before setUp.
QString folder();

}
