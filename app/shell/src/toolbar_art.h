#pragma once
// The program's pictures, drawn rather than kept as files: the toolbar images, the marker
// cursor, the program's icon and the splash picture.
#include <QCursor>
#include <QIcon>
#include <QImage>

#include <string>

// The 16 x 16 picture of a toolbar image key on the image list's mask colour (light grey).
QImage ToolbarPicture(const std::string& key);
// The cursor of marker mode.
QCursor MarkerCursor();
QIcon ProgramIcon();
// The splash picture, 661 x 487.
QImage SplashPicture();
