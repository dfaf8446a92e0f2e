#ifndef XTSZCATEGORYDIALOGENTRY_H
#define XTSZCATEGORYDIALOGENTRY_H

class BuVeskArchiveCategoryData;
struct UserDataForUI;

// Opens the configuration dialog of one category ("配置档案") modally over the
// context's configuration tree and returns whether the settings page must reload
// that tree afterwards (something was saved, or unsaved edits of the node in
// place must be dropped).
bool runCategoryDialog(BuVeskArchiveCategoryData* category, UserDataForUI* context);

#endif // XTSZCATEGORYDIALOGENTRY_H
