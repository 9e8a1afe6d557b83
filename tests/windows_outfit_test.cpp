// What a real Windows PC shows of the program's window besides its frames: the icon, the
// taskbar's minimise, the window's shape as its region, the mouse held during a drag, the reason
// given when Windows would end the session during an operation, and the only copy kept also
// against a copy that runs as administrator.
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

#include "app/app_state.h"
#include "platform/platform.h"
#include "tests/support/program_window.h"
#include "tests/support/test_environment.h"
#include "window/window_events.h"
#include "window/window_shape.h"

namespace {

class WindowsOutfit : public ::testing::Test {
  protected:
    HWND window = nullptr;
    void SetUp() override {
        resetAppState();
        ASSERT_TRUE(openProgramWindow());
        window = static_cast<HWND>(appState.windowHandle.load());
    }
    void TearDown() override {
        if (GetCapture() != nullptr)
            ReleaseCapture();
        closeProgramWindow();
    }
    static void settle() {
        for (int i = 0; i < 10; i++) {
            pumpWindowMessages();
            sleepMilliseconds(10);
        }
    }
};

TEST_F(WindowsOutfit, ClassCarriesTheIconAndTheTaskbarCanMinimiseTheWindow) {
    EXPECT_NE(GetClassLongPtrA(window, GCLP_HICON), 0) << "the icon for Alt+Tab and Explorer";
    EXPECT_NE(GetClassLongPtrA(window, GCLP_HICONSM), 0) << "the small icon for the taskbar";
    const LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
    EXPECT_TRUE((style & WS_POPUP) != 0);
    EXPECT_TRUE((style & WS_MINIMIZEBOX) != 0) << "the taskbar button minimises it";
    EXPECT_TRUE((style & WS_SYSMENU) != 0) << "the taskbar's menu";
    EXPECT_EQ(style & WS_CAPTION, 0) << "still borderless";
    const LONG_PTR extended = GetWindowLongPtrA(window, GWL_EXSTYLE);
    EXPECT_TRUE((extended & WS_EX_LAYERED) != 0 && (extended & WS_EX_APPWINDOW) != 0);
    // What the taskbar's menu and a click on its button send.
    SendMessageA(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    settle();
    EXPECT_TRUE(windowIsMinimised());
    SendMessageA(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    settle();
    EXPECT_FALSE(windowIsMinimised());
}

// The region is the backdrop's outline: the chamfered corners and the margin around the frame
// are outside it, the frame, the screen and the status block inside.
TEST_F(WindowsOutfit, WindowRegionIsTheBackdropsOutline) {
    shapeWindowFromBackdrop();
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_EQ(GetWindowRgn(window, region), COMPLEXREGION);
    RECT bounds;
    GetRgnBox(region, &bounds);
    EXPECT_GE(bounds.left, 0);
    EXPECT_LE(bounds.right, 626);
    struct Point {
        int x, y; // client pixels, top-left origin
        bool inside;
    };
    const Point points[] = {
        {0, 0, false},    {625, 0, false},   {0, 625, false},  {625, 625, false}, // corners
        {15, 15, false},  {610, 610, false},                                      // chamfers
        {3, 313, false},  {622, 313, false},                                      // margins
        {313, 313, true}, {30, 313, true},   {596, 313, true}, {313, 20, true},
        {500, 560, true}, {92, 558, true},   {577, 43, true},
    };
    for (const Point &p : points)
        EXPECT_EQ(PtInRegion(region, p.x, p.y) != 0, p.inside) << p.x << ", " << p.y;
    DeleteObject(region);
}

// A drag holds the mouse from the press to the release, and ends where the window is when the
// system takes the mouse away.
TEST_F(WindowsOutfit, DragHoldsTheMouseUntilReleasedOrTaken) {
    SendMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(300, 300)); // no control there
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 300));
    EXPECT_TRUE(appState.dragging);
    EXPECT_EQ(GetCapture(), window);
    SendMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(300, 300));
    EXPECT_FALSE(appState.dragging);
    EXPECT_EQ(GetCapture(), nullptr);

    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 300));
    ASSERT_EQ(GetCapture(), window);
    ReleaseCapture(); // as when another window takes the mouse
    settle();
    EXPECT_FALSE(appState.dragging) << "the drag ends with the capture";

    // A press on a control holds nothing.
    SendMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(49, 43)); // the sound icon
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(49, 43));
    EXPECT_EQ(GetCapture(), nullptr);
    SendMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(49, 43));
    appState.soundMuted = false;
}

// Asked whether the session may end, the window says no while an operation runs, with its reason
// on the shutdown screen, and yes once none runs; the reason goes with the operation.
TEST_F(WindowsOutfit, EndOfSessionWaitsForARunningOperation) {
    // Wine (8.0) has no way to read the reason back: there only the answers are checked.
    typedef BOOL(WINAPI * ReasonQuery)(HWND, LPWSTR, DWORD *);
    const ReasonQuery queryReason = reinterpret_cast<ReasonQuery>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleA("user32.dll"), "ShutdownBlockReasonQuery")));
    appState.operationStage = CopyingDiscs;
    EXPECT_EQ(SendMessageA(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP), FALSE);
    wchar_t reason[256] = L"";
    DWORD length = 256;
    if (queryReason != nullptr) {
        EXPECT_TRUE(queryReason(window, reason, &length));
        EXPECT_EQ(std::wstring(reason),
                  L"Quillmere is still working on the cabinet. Let it finish first.");
    }
    appState.operationStage = Done;
    settle();
    length = 256;
    if (queryReason != nullptr) {
        EXPECT_FALSE(queryReason(window, reason, &length)) << "withdrawn with the operation";
    }
    EXPECT_EQ(SendMessageA(window, WM_QUERYENDSESSION, 0, 0), TRUE);
    appState.operationStage = Idle;
    EXPECT_EQ(SendMessageA(window, WM_QUERYENDSESSION, 0, 0), TRUE);
}

// A copy started as administrator makes the mutex with rights a normal user's copy lacks: that
// copy is refused the mutex and must take it as another copy's.
TEST(OnlyCopy, MutexThatThisUserMayNotOpenIsAnotherCopys) {
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    ACL none;
    InitializeAcl(&none, sizeof none, ACL_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, &none, FALSE); // nobody may open it
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
    HANDLE elevatedCopys = CreateMutexA(&attributes, FALSE, "Local\\ArdwynQuillmere");
    ASSERT_NE(elevatedCopys, nullptr);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    HANDLE again = CreateMutexA(nullptr, FALSE, "Local\\ArdwynQuillmere");
    const DWORD error = GetLastError();
    if (again != nullptr) {
        CloseHandle(again);
        CloseHandle(elevatedCopys);
        GTEST_SKIP() << "this system does not refuse a mutex's opening by its rights";
    }
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(claimOnlyCopy());
    CloseHandle(elevatedCopys);
    EXPECT_TRUE(claimOnlyCopy()) << "once that copy has ended";
    releaseOnlyCopy();
}

} // namespace
