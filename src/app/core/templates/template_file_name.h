#pragma once

#include <QString>

namespace nidora {

// The file stem of a template's attached PDF: the id with every character outside
// [A-Za-z0-9_-] dropped, so an id from outside can never leave the templates folder.
QString templateFileStem(const QString& templateId);

} // namespace nidora
