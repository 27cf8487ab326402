#pragma once
// Form placement: saves a window's position, size and state (and what linked
// controls want kept) in an INI file and puts the window back there when it
// is shown again, never with its title bar or menu off the screen. The keys
// and their reading are FormPlacementModel's; this component watches its
// window's show and close and applies the geometry.
//
// Geometry has one notion throughout: the window's normal area without the
// frame the window system adds, in screen coordinates, as it is read and as
// it is set. Keeping on the screen counts the frame.
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "components/FormPlacementModel.h"

class QScreen;
class QWidget;
class TIniLink;
class TIniStore;

// Limits of a window's size (0: not set). Qt windows take the tracking
// sizes; the maximised size and position are the window system's.
struct TWinMinMaxInfo {
    int MaxPosLeft = 0, MaxPosTop = 0;
    int MaxSizeHeight = 0, MaxSizeWidth = 0;
    int MaxTrackHeight = 0, MaxTrackWidth = 0;
    int MinTrackHeight = 0, MinTrackWidth = 0;
    bool operator==(const TWinMinMaxInfo &) const = default;
    bool IsDefault() const { return *this == TWinMinMaxInfo{}; }
};

class TFormPlacement : public QObject {
    Q_OBJECT
public:
    // Watches form (its owner).
    explicit TFormPlacement(QWidget *form);
    ~TFormPlacement() override;

    QWidget *Form() const { return form_; }

    bool Active = true;
    // Empty: the program's name with ".INI", beside the program.
    QString IniFileName;
    // Empty: the form's class name.
    QString IniSection;
    TPlacementOptions Options = DefaultPlacementOptions;
    // "Registry": a settings file of the user's own (there is no registry
    // here); every root stands for the current user.
    bool UseRegistry = false;
    TPlacementRegRoot RegistryRoot = prCurrentUser;
    // A stored "FormVersion" below this restores nothing.
    int Version = 0;

    TWinMinMaxInfo MinMaxInfo() const { return minMax_; }
    void SetMinMaxInfo(const TWinMinMaxInfo &info);
    // The form keeps its size and cannot be maximised.
    bool PreventResize() const { return preventResize_; }
    void SetPreventResize(bool on);

    // Where the values are kept.
    QString StorageFileName() const;
    std::string Section() const;
    // The storage of the save or restore under way (for linked controls);
    // null otherwise.
    TIniStore *IniObject() const;

    void SaveFormPlacement();
    void RestoreFormPlacement();
    bool Restored() const { return restored_; }

    // ---- the geometry of the form

    // The form's placement now (its normal area when maximised or minimised).
    TPlacementRecord Placement() const;
    // Puts the form's normal area at placement's and keeps it on the screen;
    // the show command maximises or minimises it.
    void SetPlacement(const TPlacementRecord &placement);
    // Moves the form (keeping its size) so that it lies on the available area
    // of its screen, frame included.
    void KeepOnScreen();

    // The frame the window system puts around a window (an estimate while
    // the window system has not told it).
    static QMargins FrameMarginsOf(const QWidget *window);
    // The screen a window belongs on: the one under the middle of its title
    // bar, else the one it overlaps most, else the primary one.
    static QScreen *ScreenFor(const QRect &frame);
    static void KeepOnScreen(QWidget *window);

signals:
    // After the values were written or read.
    void OnSavePlacement();
    void OnRestorePlacement();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    friend class TIniLink;
    void AddLink(TIniLink *link);
    void RemoveLink(TIniLink *link);
    void ApplyLimits();
    void Remember();
    void Save(const TPlacementRecord &placement, bool visible);
    std::unique_ptr<TIniPlacementStorage> OpenStorage() const;
    TPlacementScreen ScreenInfo() const;

    QPointer<QWidget> form_;
    std::vector<TIniLink *> links_;
    TWinMinMaxInfo minMax_;
    bool preventResize_ = false;
    bool restored_ = false;
    bool saved_ = false;
    bool closing_ = false;
    TPlacementRecord last_;
    bool lastVisible_ = false;
    TIniPlacementStorage *current_ = nullptr;
};

// Links an object to a form placement: it learns the placement's storage
// and section and is told when the placement saves and restores.
class TIniLink : public QObject {
    Q_OBJECT
public:
    explicit TIniLink(QObject *parent = nullptr);
    ~TIniLink() override;

    TFormPlacement *Placement() const { return placement_; }
    void SetPlacement(TFormPlacement *placement);
    TIniStore *IniObject() const { return placement_ ? placement_->IniObject() : nullptr; }
    // The placement's section followed by "\".
    std::string RootSection() const;

signals:
    void OnSavePlacement();
    void OnRestorePlacement();

private:
    QPointer<TFormPlacement> placement_;
};
