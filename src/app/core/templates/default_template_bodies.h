#pragma once

#include <QString>

// The default bodies of the thirteen document templates, in the body markup.
namespace nidora::default_bodies {

QString enrollmentClause();
QString enrollmentAppendix();
QString agreementMain();
QString agreementPages36();
QString agreementDeclaration();
QString agreementModification();
QString agreementCancellation();
QString annex5Income();
QString annex5Guide();
QString annex6Meals();
QString annex6Guide();
QString freeCareDeclaration();
QString annex9CarePlace();

} // namespace nidora::default_bodies
