/*
 * Sizes a borderless, screen-centred window to the splash picture and covers it with a label
 * showing that picture.
 */
#include "frm_splash.h"

#include <QLabel>
#include <QPixmap>

#include "toolbar_art.h"

void frmSplash::Design(QWidget* client) {
  SetBorderStyle(vlr::forms::vbBSNone);
  SetStartUpPosition(vlr::forms::vbStartUpScreen);
  const QImage picture = SplashPicture();
  // The form is measured in twips, the label below in pixels; both come from the same picture.
  Move(0, 0, vlr::forms::PixelsToTwips(picture.width()), vlr::forms::PixelsToTwips(picture.height()));
  auto* image = new QLabel(client);
  image->setObjectName("imgSplash");
  image->setPixmap(QPixmap::fromImage(picture));
  image->setGeometry(0, 0, picture.width(), picture.height());
  Window()->setWindowFlag(Qt::Tool, true);
  Window()->setWindowFlag(Qt::FramelessWindowHint, true);
}
