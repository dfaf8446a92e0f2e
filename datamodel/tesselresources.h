#ifndef TESSELRESOURCES_H
#define TESSELRESOURCES_H

// Registers the resources of the data model library: the icons under ":/icon/"
// that its item models and the pages show (MyArchives, MyCompany,
// ArchiveCategory, ArchiveSubFolder, attachment). A program that calls nothing
// else of the library may not load it at all, so the program and its tests call
// this before anything shows an icon; the item models of the library call it
// too. Safe to call any number of times, from any thread.
void initTesselResources();

#endif // TESSELRESOURCES_H
