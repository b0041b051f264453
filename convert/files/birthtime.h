#pragma once

class QDateTime;
class QFileDevice;

/// Sets the birth (creation) time of the open `file`, where the system allows it (one source file
/// per system); returns whether it did.
bool setBirthTime(QFileDevice &file, const QDateTime &time);
