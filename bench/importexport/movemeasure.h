#ifndef MOVEMEASURE_H
#define MOVEMEASURE_H

#include <QStringList>

// Moving 5,000 selected records of a 100,000-record zone on the arrangement
// page, with the renumbering of the rearranged records (goal: under 2 s),
// against the business layer's own calls for the same work: the one-step move
// of the run with the renumbering calls, and the single-record moves. Prints
// its figures; 0 on success. args: "--move-total N" and "--move-count K" change
// the sizes.
int runMoveMeasure(const QStringList& args);

#endif // MOVEMEASURE_H
