/*
 * Settles a tree of period, days and segments from the bottom up, writing a computed total just
 * where a node's stat lacks that field. Each segment is settled before its day adds it, and each
 * day before the period adds it, so the sums are made of final values: a total sent for one
 * segment also enters its day's own fuel figure.
 */
#include "events/eventstotals.h"

#include "events-tree.pb.h"
#include "events/eventtexts.h"

namespace EventsTotals {

namespace {

struct Figures
{
    bool tripKnown = false;
    double trip = 0;
    double fills = 0;
    double drains = 0;
};

double odometerSpan(const PBGPSPoint &first, const PBGPSPoint &last)
{
    return last.tripd() - first.tripd();
}

// Writes the client's figures where the server left the total out.
void settle(PBEventsTreeNode *node, const Figures &own)
{
    // Taken before the first mutable_stat(), which creates a missing stat and would turn
    // has_stat() true.
    const bool sent = node->has_stat();
    const PBEventsTreeStat &stat = node->stat();
    if (own.tripKnown && !(sent && stat.has_trip()))
        node->mutable_stat()->set_trip(own.trip);
    if (!(sent && stat.has_fills()))
        node->mutable_stat()->set_fills(own.fills);
    if (!(sent && stat.has_drains()))
        node->mutable_stat()->set_drains(own.drains);
}

Figures segmentFigures(const PBEventsTreeNode &segment)
{
    Figures f;
    if (segment.points_size() > 0) {
        f.tripKnown = true;
        f.trip = odometerSpan(segment.points(0), segment.points(segment.points_size() - 1));
    }
    for (const PBStatEvent &event : segment.events()) {
        if (event.idevent() != EventTexts::Fill && event.idevent() != EventTexts::Drain)
            continue;
        bool present = false;
        // Two fill events with "1|40" and "1|12.5" give 52.5; data without a second part adds
        // nothing.
        const double litres = EventTexts::secondNumber(event.data(), &present);
        if (!present)
            continue;
        if (event.idevent() == EventTexts::Fill)
            f.fills += litres;
        else
            f.drains += litres;
    }
    return f;
}

}

void apply(PBEventsTreeNode *root)
{
    Figures period;
    // Known from the start, so a period without days gets a mileage of 0 rather than none.
    period.tripKnown = true;
    for (PBEventsTreeNode &day : *root->mutable_children()) {
        Figures own;
        const int count = day.children_size();
        // Measured across the whole day, so distance between segments counts too: segments running
        // 100 to 130 and 135 to 150 give 50, not 45.
        if (count > 0 && day.children(0).points_size() > 0 && day.children(count - 1).points_size() > 0) {
            const PBEventsTreeNode &last = day.children(count - 1);
            own.tripKnown = true;
            own.trip = odometerSpan(day.children(0).points(0), last.points(last.points_size() - 1));
        }
        for (PBEventsTreeNode &segment : *day.mutable_children()) {
            settle(&segment, segmentFigures(segment));
            own.fills += segment.stat().fills();
            own.drains += segment.stat().drains();
        }
        settle(&day, own);
        // Still unset when an end segment has no points and no mileage was sent; such a day adds
        // its fuel all the same.
        if (day.stat().has_trip())
            period.trip += day.stat().trip();
        period.fills += day.stat().fills();
        period.drains += day.stat().drains();
    }
    settle(root, period);
}

}
