#pragma once

#include <QString>

// A name that is one file in the working directory: path separators and control characters
// become "_", and a name that is "." or ".." becomes "_". The rest stays as it is. Downloads
// and recordings name their files through it.
QString safe_file_name(const QString& name);
