// Owner-drawn buttons and the tab strip of the programs' dialogs.
//
//   CColorButton   flat coloured push button with raised, sunken and focus frames
//   CImageButton   button with icons or bitmaps, flat and hot-tracking, drop-down menu
//   CShadedButton  CImageButton whose face is a generated shaded picture
//   CButtonDib     the 8-bit in-memory picture behind CShadedButton
//   CFaxTabCtrl    tab strip showing one child dialog per tab
#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <vector>

class QMenu;

namespace tarvix {

// Puts replacement where old stands in its parent (geometry, layout slot, id,
// text, tab order) and deletes old.
void ReplaceControl(QWidget* old, QWidget* replacement);

// ---------------------------------------------------------------- CColorButton

class CColorButton : public QPushButton {
  Q_OBJECT
 public:
  explicit CColorButton(QWidget* parent = nullptr);

  // Takes the place of the dialog's button with this id and takes the colours.
  // 0 when the dialog has no such control.
  int AttachToDlgItem(int id, QWidget* dialog, QColor face, QColor text, QColor disabledFace, QColor dark,
                      QColor highlight, QColor innerLight, QColor innerShadow, int thickFrame);

  // Frame style for a button of this size: 1 small (under 20 pixels either way),
  // 3 when the inner bottom (bottom - 4) lies below 20 pixels, else 2.
  static int FrameStyle(int width, int height);
  // Text area of the button rectangle for a frame style.
  static QRect TextArea(const QRect& rect, int frameStyle);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void DrawFrame(class QPainter& p, QRect r, int type);
  QColor face_, text_, disabledFace_, dark_, highlight_, innerLight_, innerShadow_;
  int thickFrame_ = 0;
};

// ---------------------------------------------------------------- CImageButton

class CImageButton : public QPushButton {
  Q_OBJECT
 public:
  enum ColorIndex { kBkIn = 0, kFgIn = 1, kBkOut = 2, kFgOut = 3, kBkFocus = 4, kFgFocus = 5 };
  enum Align { kAlignHoriz = 0, kAlignVert = 1, kAlignHorizRight = 2 };

  explicit CImageButton(QWidget* parent = nullptr);

  int SetIcons(int hotIconId, int normalIconId);  // 0 none, -2 grey copy of the hot icon
  int SetIconImages(const QImage& hot, const QImage& normal);
  int SetBitmaps(int hotBitmapId, QColor hotTransparent, int normalBitmapId, QColor normalTransparent);
  int SetBitmapImages(const QImage& hot, QColor hotTransparent, const QImage& normal,
                      QColor normalTransparent);
  int OffsetColor(int index, int offset, bool repaint = true);
  int SetColor(int index, QColor color, bool repaint = true);
  QColor GetColor(int index) const;
  int DrawBorder(bool on, bool repaint = true);
  int SetFlat(bool on, bool repaint = true);
  int SetFlatFocus(bool on, bool repaint = true);
  int SetTrackAlways(bool on);
  int SetTransparent(bool on);
  int SetAlign(int align, bool repaint = true);
  // owner: a window with a handle on the window port (PortDialog) or any widget
  // with a "portHandle" property; the chosen command is posted to it.
  int SetMenu(int menuId, QWidget* owner, int menuStyle = 0, int imageId = 0, int imageWidth = 0,
              int imageHeight = 0, QColor mask = QColor(), bool repaint = true);
  int SetMenuCallback(QWidget* target, std::uint32_t command);
  int SetPressedStyle(int style, bool repaint = true);
  int SetCheck(bool on, bool repaint = true);
  bool GetCheck() const { return checked_; }
  void SetCheckboxMode(bool on) { checkbox_ = on; }
  void SetDefaultLook(bool on) { default_ = on; }
  int SetURL(const QString& url);
  bool IsHot() const { return hot_; }
  int MenuStyle() const { return menuStyle_; }
  QMenu* DropDownMenu() const { return menu_; }
  QPoint PressedOffset() const { return pressedOffset_; }

  // Grey copy of an image: every pixel that is not black becomes
  // 0.299 r + 0.587 g + 0.114 b.
  static QImage GreyCopy(const QImage& image);
  // Adds offset to r, g, b, reduced so that no channel leaves 0..255.
  static QColor OffsetRgb(QColor color, int offset);

  // Runs the drop-down menu as a click would; returns the command chosen (0 none).
  // The chooser replaces the interactive menu in tests.
  using MenuChooser = int (*)(QMenu* menu, QPoint at);
  static void SetMenuChooser(MenuChooser chooser);
  int RunMenu();

 signals:
  void menuCommand(int id);

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  void changeEvent(QEvent*) override;
  void nextCheckState() override;

  // Drawing steps, in this order; the shaded button replaces the background.
  virtual void DrawBackground(class QPainter& p, const QRect& r, bool pressed, bool focused);
  virtual void DrawBorderStep(class QPainter& p, const QRect& r, bool pressed);
  virtual void DrawIcon(class QPainter& p, const QRect& r, bool pressed, bool disabled, QRect* imageRect);
  virtual void DrawText(class QPainter& p, const QRect& r, const QRect& imageRect, bool pressed,
                        bool disabled);

  QColor colors_[6];
  bool flat_ = true;
  bool drawBorder_ = true;
  bool flatFocus_ = false;
  bool transparent_ = false;
  bool checkbox_ = false;
  bool checked_ = false;
  bool default_ = false;
  bool hot_ = false;
  bool menuShowing_ = false;
  bool trackAlways_ = true;
  int align_ = kAlignHoriz;
  QPoint pressedOffset_{1, 1};
  QImage hotImage_, normalImage_;

 private:
  void OnClicked();
  QMenu* menu_ = nullptr;
  QPointer<QWidget> menuOwner_;
  int menuStyle_ = 0;
  QPointer<QWidget> callbackTarget_;
  std::uint32_t callbackCommand_ = 0;
  QString url_;
};

// ---------------------------------------------------------------- CButtonDib

// An 8-bit picture with a palette of up to 256 colours, held in memory.
class CButtonDib {
 public:
  bool Create(int width, int height, int bitsPerPixel = 8);
  bool IsValid() const { return !image_.isNull(); }
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  // Bytes per row as the picture stores them: (width * bits + 31) / 32 * 4.
  static int RowBytes(int width, int bitsPerPixel) { return (width * bitsPerPixel + 31) / 32 * 4; }
  void SetPaletteEntry(int index, QColor color);
  QColor PaletteEntry(int index) const;
  void SetPixel(int x, int y, std::uint8_t index);
  std::uint8_t Pixel(int x, int y) const;
  const QImage& Image() const { return image_; }
  void CopyFrom(const CButtonDib& other) { image_ = other.image_.copy(); }

 private:
  QImage image_;
};

// ---------------------------------------------------------------- CShadedButton

class CShadedButton : public CImageButton {
  Q_OBJECT
 public:
  enum {
    SHS_NOISE = 0,
    SHS_DIAGSHADE,
    SHS_HSHADE,
    SHS_VSHADE,
    SHS_HBUMP,
    SHS_VBUMP,
    SHS_SOFTBUMP,
    SHS_HARDBUMP,
    SHS_METAL
  };
  explicit CShadedButton(QWidget* parent = nullptr);
  // The faces are drawn for the button's size when they are first needed (painting, or
  // the accessors below), and again after each change of size: a button shaded before its
  // window is laid out pays for one set of faces, at its final size.
  void SetShade(int shadeType = SHS_SOFTBUMP, int granularity = 8, int highlight = 10, int coloring = 0,
                QColor color = QColor());
  const CButtonDib& NormalFace() {
    BuildFaces();
    return faces_[0];
  }
  const CButtonDib& HotFace() {
    BuildFaces();
    return faces_[4];
  }

  // The button's own noise source: a seeded 15-bit generator, the same on every
  // platform.
  static int Noise15(std::uint32_t* state);

 protected:
  void DrawBackground(class QPainter& p, const QRect& r, bool pressed, bool focused) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void BuildFaces();

  CButtonDib faces_[6];  // normal, three auxiliary, hot, pressed
  QSize facesSize_;      // the size the faces were drawn for; empty: to be drawn
  int shadeType_ = -1, granularity_ = 8, highlight_ = 10, coloring_ = 0;
  QColor colour_;
};

// ---------------------------------------------------------------- CFaxTabCtrl

class CFaxTabCtrl : public QWidget {
  Q_OBJECT
 public:
  explicit CFaxTabCtrl(QWidget* parent = nullptr);
  ~CFaxTabCtrl() override;

  // Adds a tab showing page; owned pages are deleted with the strip.
  int AddTab(const QString& title, QWidget* page, bool owned, std::int64_t userValue = 0);
  int Count() const { return static_cast<int>(tabs_.size()); }
  int CurrentIndex() const;
  void SetCurrentIndex(int index);
  QWidget* Page(int index) const;
  QTabBar* Bar() const { return bar_; }
  void SetVertical(bool vertical);
  // The rectangle a page takes in the strip's client area.
  QRect PageRect() const;

 signals:
  void pageEntered(int index, qint64 userValue);
  void pageLeaving(int index, qint64 userValue);
  void pageRemoved(int index, qint64 userValue);

 protected:
  virtual void OnPageEntered(int index, std::int64_t userValue) { emit pageEntered(index, userValue); }
  virtual void OnPageLeaving(int index, std::int64_t userValue) { emit pageLeaving(index, userValue); }
  virtual void OnPageRemoved(int index, std::int64_t userValue) { emit pageRemoved(index, userValue); }
  void resizeEvent(QResizeEvent*) override;
  void focusInEvent(QFocusEvent*) override;

 private:
  void OnCurrentChanged(int index);
  void PlacePages();
  struct Tab {
    QPointer<QWidget> page;
    bool owned;
    std::int64_t user;
    QPointer<QWidget> focus;
  };
  QTabBar* bar_;
  std::vector<Tab> tabs_;
  int current_ = -1;
  bool vertical_ = false;
};

}  // namespace tarvix
