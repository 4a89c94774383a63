#pragma once

#include <memory>

#include "notice.pb.h"

// One unit of work of the notices thread, queued by the GUI thread (and by
// the thread itself for the batches that follow a load).
struct NoticesTask
{
    enum Type {
        // Hands the next open notices to the list.
        Load = 1,
        // Writes what the server pushed.
        Store = 2,
        // Removes withdrawn and expired notices.
        Clean = 3,
        // Subscribes to the listened channels.
        Subscribe = 4,
    };

    Type type = Load;
    // Load: the list starts over from the cache (start-up, "Показать всё"):
    // what the cache holds at that moment comes back as read, later pushes
    // as new.
    bool restore = false;
    // Clean: the clean of a start, which also drops expired notices and may
    // compact the database.
    bool atStart = false;
    // Subscribe: asks for every notice from the server's start (its
    // counters went back below the cache's), not after what the cache holds.
    bool fromStart = false;
    // Store: the list is the server's reply to the census of a start (every
    // open notice it holds), not a push or a subscription's reply.
    bool census = false;
    // Store: the pushed list.
    std::unique_ptr<PBNoticeList> payload;
};
