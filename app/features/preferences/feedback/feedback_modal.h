#pragma once
// The feedback dialog: page name, comment (1000 characters, counted),
// screenshots and the main image (picked, dropped, removed), the log
// switch, the terms and the send button. It holds nothing of its own:
// every control shows and changes a field of the registered
// FeedbackController. A successful send closes it.
#include <QPointer>
#include <QWidget>

class QLabel;

namespace zarvi {

class ButtonPrimary;
class FeedbackController;
class ServiceContainer;
class ZTextAppField;

class FeedbackModal : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 940;
    static constexpr int kMaxHeight = 830;
    static inline const QString kRouteName = QStringLiteral("FeedbackModal");

    explicit FeedbackModal(FeedbackController& report, QWidget* parent = nullptr);

    // The header's feedback button: registers the report in `container`
    // when none is, prepares it and then shows the dialog over the current
    // page.
    static void openFrom(ServiceContainer& container, QWidget* context);

    ZTextAppField* screenField() const { return m_screen; }
    ZTextAppField* commentField() const { return m_comment; }
    QLabel* counter() const { return m_counter; }
    ButtonPrimary* sendButton() const { return m_send; }
    QWidget* screenshotsArea() const { return m_shots; }
    QWidget* mainImageArea() const { return m_main; }
    QWidget* termsRow() const { return m_terms; }
    QLabel* termsText() const { return m_termsText; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void close();
    void onCommentEdited(const QString& text);

    QPointer<FeedbackController> m_report;
    ZTextAppField* m_screen = nullptr;
    ZTextAppField* m_comment = nullptr;
    QLabel* m_counter = nullptr;
    ButtonPrimary* m_send = nullptr;
    QWidget* m_shots = nullptr;
    QWidget* m_main = nullptr;
    QWidget* m_terms = nullptr;
    QLabel* m_termsText = nullptr;
    bool m_editing = false;
};

} // namespace zarvi
