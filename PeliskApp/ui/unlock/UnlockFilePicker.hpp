#pragma once
// The unlock screen's choosers: the program's one file-chooser seam.
#include "ui/FileChooser.hpp"

namespace pelisk {

using UnlockFilePicker = pelisk::FileChooser;
using QFileDialogFilePicker = pelisk::DialogFileChooser;
using pelisk::pathFromQString;
using pelisk::qStringFromPath;

}  // namespace pelisk
