// Keeps the view library non-empty until its first component lands.
namespace tw_ui {
int placeholder() {
    return 0;
}
} // namespace tw_ui
