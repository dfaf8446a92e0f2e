#ifndef PROGRESSCALLBACK_H
#define PROGRESSCALLBACK_H

// Progress of a batch operation of the business layer. It is called on the
// calling thread, inside the operation's open transaction, after each item whose
// work succeeded; value is a running count from 1 (or, for the renumbering
// operations, the 0-based position of the record just done). Returning false
// cancels: the whole operation is rolled back and returns the empty text
// without a log line. A null callback is allowed.
typedef bool (*ProgressCallback)(int value, void* context);

#endif // PROGRESSCALLBACK_H
