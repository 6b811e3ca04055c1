// The Servers pane's list: rows in the saved display order, reordering through the model's drop
// entry points with the drag type (a real drag runs a nested loop that cannot be driven
// offscreen), the empty state, and a selection that survives reloads.
#include "model/ServerDocument.h"
#include "preferences/PreferencesFixture.h"
#include "preferences/ServerListModel.h"
#include "preferences/ServerPreferencesViewController.h"

#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

using namespace kolvo;
using namespace kolvo::test;

namespace {

// File names in the order writeFive saves them. A case that expects this list expects the drop to
// leave the order alone, so the two must stay in step.
const QStringList kNames = {"a", "b", "c", "d", "e"};

class ServerList : public PreferencesTestBase {
protected:
    // Rewrites the five files and overwrites the saved order, so calling it at the top of a loop
    // undoes whatever the previous case moved. The "server " prefix keeps display names apart from
    // file names.
    void writeFive()
    {
        QStringList order;
        for (const QString& name : kNames) {
            writeServerFile(name, "server " + name);
            order << serverPath(name);
        }
        RemoteManager::saveServerOrder(order);
    }

    static std::unique_ptr<QMimeData> dragOf(const QString& file)
    {
        auto data = std::make_unique<QMimeData>();
        data->setData(ServerListModel::kServerPasteboardType, serverPath(file).toUtf8());
        return data;
    }

    // Asks RemoteManager rather than the model, so it tells what was stored and not just what is
    // displayed. A missing order reads as an empty list here.
    static QStringList savedOrder()
    {
        QStringList files;
        for (const QString& path : RemoteManager::getServerOrder().value_or(QStringList{}))
            files << QFileInfo(path).fileName();
        return files;
    }

    static QStringList shownNames(const ServerListModel& model)
    {
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row)
            names << model.index(row, 0).data().toString().remove("server ");
        return names;
    }

    // The qualified call is needed: inside this function the plain name finds this member, which
    // hides the namespace's template.
    static std::unique_ptr<ServerPreferencesViewController> shownPane()
    {
        return test::shownPane<ServerPreferencesViewController>({800, 560});
    }
};

} // namespace

TEST_F(ServerList, DropsBetweenRowsMoveTheServerSaveTheOrderAndPost)
{
    struct Case {
        const char* what;
        QString dragged;
        // Counted while the dragged row is still in place. Dropping a (row 0) at 3 means the gap
        // between c and d; once a is taken out it sits at index 2, giving b c a d e.
        int dropRow; // the row above which the drop lands; -1 below the last row
        QStringList expected;
    } cases[] = {
        {"first of five to just above the fourth", "a", 3, {"b", "c", "a", "d", "e"}},
        {"fourth to just above the first", "d", 0, {"d", "a", "b", "c", "e"}},
        {"below the last row lands at the end", "b", -1, {"a", "c", "d", "e", "b"}},
        {"just above the row count, too", "b", 5, {"a", "c", "d", "e", "b"}},
        {"just above itself stays", "c", 2, kNames},
        {"just above the next row stays", "c", 3, kNames},
        {"last to just above the first", "e", 0, {"e", "a", "b", "c", "d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFive();
        ServerListModel model;
        ServerChanges changes;
        QStringList moves;
        // By Qt's convention the last argument is also a gap counted before the move, so the first
        // case is noted as 0->3, not 0->2.
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, [&](auto, int start, int, auto, int to) {
            moves << QStringLiteral("%1->%2").arg(start).arg(to);
        });
        const auto data = dragOf(c.dragged);
        ASSERT_TRUE(model.canDropMimeData(data.get(), Qt::MoveAction, c.dropRow, 0, {}));
        EXPECT_TRUE(model.dropMimeData(data.get(), Qt::MoveAction, c.dropRow, 0, {}));
        EXPECT_EQ(savedOrder(), c.expected);
        EXPECT_EQ(shownNames(model), c.expected);
        // Saved and announced even when nothing moved.
        EXPECT_EQ(changes.posted(), QStringList{"reorderServer"});
        // Row 2 dropped at gap 2 or gap 3 goes nowhere, and Qt's beginMoveRows refuses such a
        // destination, so no rowsMoved may come. A real move gives exactly one signal.
        EXPECT_EQ(moves.size(), c.expected == kNames ? 0 : 1) << moves.join(' ').toStdString();
    }
}

TEST_F(ServerList, MoveRowsIsTheSameMoveAsADrop)
{
    writeFive();
    ServerListModel model;
    ServerChanges changes;
    EXPECT_TRUE(model.moveRows({}, 0, 1, {}, 3));
    EXPECT_EQ(savedOrder(), (QStringList{"b", "c", "a", "d", "e"}));
    // Starts from the result of the first move, b c a d e, so row 4 is e and it goes to the front.
    EXPECT_TRUE(model.moveRows({}, 4, 1, {}, 0));
    EXPECT_EQ(savedOrder(), (QStringList{"e", "b", "c", "a", "d"}));
    EXPECT_FALSE(model.moveRows({}, 0, 2, {}, 3)) << "one server at a time";
    EXPECT_FALSE(model.moveRows({}, 9, 1, {}, 0));
    // Two posts for two accepted moves; the refused calls, one for two rows and one for a row past
    // the end, add nothing.
    EXPECT_EQ(changes.posted(), (QStringList{"reorderServer", "reorderServer"}));
}

TEST_F(ServerList, RefusedDropsChangeNothingAndPostNothing)
{
    writeFive();
    ServerListModel model;
    ServerChanges changes;
    const QModelIndex onRow = model.index(2, 0);
    const auto dragged = dragOf("a");

    EXPECT_FALSE(model.flags(onRow) & Qt::ItemIsDropEnabled) << "rows take no drops, the gaps between them do";
    // The invalid index stands for the list itself, and a drop between rows has it as parent.
    // Without this flag a view would offer no gap.
    EXPECT_TRUE(model.flags({}) & Qt::ItemIsDropEnabled);
    // Qt reports a drop onto an item as row and column -1 with that item as parent; row -1 under
    // an invalid parent is the drop below the last row, which is accepted.
    EXPECT_FALSE(model.canDropMimeData(dragged.get(), Qt::MoveAction, -1, -1, onRow));
    EXPECT_FALSE(model.dropMimeData(dragged.get(), Qt::MoveAction, -1, -1, onRow)) << "a drop onto a row";
    EXPECT_FALSE(model.dropMimeData(dragged.get(), Qt::CopyAction, 1, 0, {})) << "only moves";

    QMimeData otherType;
    otherType.setText(serverPath("a"));
    EXPECT_FALSE(model.dropMimeData(&otherType, Qt::MoveAction, 1, 0, {})) << "no path under the drag type";
    QMimeData empty;
    empty.setData(ServerListModel::kServerPasteboardType, {});
    EXPECT_FALSE(model.dropMimeData(&empty, Qt::MoveAction, 1, 0, {}));
    const auto stranger = dragOf("not-listed");
    EXPECT_FALSE(model.dropMimeData(stranger.get(), Qt::MoveAction, 1, 0, {})) << "a path not in the order";

    EXPECT_EQ(savedOrder(), kNames);
    EXPECT_TRUE(changes.posted().isEmpty());

    // No order at all differs from an empty one. The model was built while the order existed, so
    // the refusal has to come from looking at the stored order at drop time.
    UserDefaults::remove(RemoteManager::kServerOrderKey);
    EXPECT_FALSE(model.dropMimeData(dragged.get(), Qt::MoveAction, 1, 0, {})) << "no saved order";
    EXPECT_TRUE(changes.posted().isEmpty());
}

TEST_F(ServerList, DragCarriesTheRowsPathUnderTheDragType)
{
    writeFive();
    ServerListModel model;
    // Spelled out instead of using kServerPasteboardType: dragOf follows the constant, so this is
    // where a changed type string shows up.
    EXPECT_EQ(model.mimeTypes(), QStringList{"com.vestrel.KolvoDocumentType"});
    EXPECT_EQ(model.supportedDragActions(), Qt::MoveAction);
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(3, 0)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data("com.vestrel.KolvoDocumentType"), serverPath("d").toUtf8());
    EXPECT_TRUE(model.flags(model.index(3, 0)) & Qt::ItemIsDragEnabled);
}

TEST_F(ServerList, RowsShowEachServersNameFromItsFileSeventyHigh)
{
    writeServerFile("one", "<b>Production</b>");
    writeServerFile("two", "Staging");
    // The reverse of both the writing order and the alphabetical order, so rows taken from a
    // folder listing would fail.
    RemoteManager::saveServerOrder(QStringList{serverPath("two"), serverPath("one")});
    auto pane = shownPane();
    ServerListModel* model = pane->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, 0).data().toString(), "Staging");
    EXPECT_EQ(model->index(1, 0).data().toString(), "<b>Production</b>") << "shown as typed";
    EXPECT_FALSE(model->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull()) << "the server document's icon";
    EXPECT_EQ(pane->tableView->rowHeight(0), 70);
    EXPECT_EQ(pane->tableView->rowHeight(1), 70);

    // Every question reads the file again: a renamed server shows its new name at once.
    writeServerFile("two", "Staging 2");
    EXPECT_EQ(model->index(0, 0).data().toString(), "Staging 2");
}

TEST_F(ServerList, EmptyStateOffersChoosingAServerOnlyWhenThereIsOne)
{
    auto pane = shownPane();
    // indexOf gives -1 for a widget that is not in the layout, so the checks below tell an option
    // taken out from one merely hidden.
    QLayout* stack = pane->emptyOptionsStackView->layout();
    EXPECT_EQ(pane->model()->rowCount(), 0);
    EXPECT_LT(stack->indexOf(pane->chooseServerOption), 0);
    EXPECT_TRUE(pane->emptyView->isVisible());
    EXPECT_FALSE(pane->detailView->isVisible());

    writeServerFile("a", "alpha");
    RemoteManager::saveServerOrder(QStringList{serverPath("a")});
    // The test calls no update itself here: showing the pane again has to be enough for the option
    // to appear.
    pane->hide();
    pane->show();
    QApplication::processEvents();
    EXPECT_EQ(stack->indexOf(pane->chooseServerOption), stack->count() - 1) << "appended at the end";
    EXPECT_TRUE(pane->chooseServerOption->isVisible());
    pane->updateEmptyState();
    EXPECT_EQ(stack->indexOf(pane->chooseServerOption), stack->count() - 1);
    EXPECT_EQ(stack->count(), 2) << "once";

    RemoteManager::saveServerOrder(QStringList{});
    QFile::remove(serverPath("a"));
    pane->updateEmptyState();
    EXPECT_LT(stack->indexOf(pane->chooseServerOption), 0);
}

TEST_F(ServerList, SelectionShowsTheDetailAndPollsUntilDeselectedOrHidden)
{
    writeFive();
    auto pane = shownPane();
    pane->tableView->selectRow(1);
    ASSERT_TRUE(pane->selectedDocument);
    EXPECT_EQ(pane->selectedDocument->filePath(), serverPath("b"));
    EXPECT_TRUE(pane->detailView->isVisible());
    EXPECT_FALSE(pane->emptyView->isVisible());
    EXPECT_TRUE(pane->versionTimer->isActive());
    EXPECT_EQ(pane->versionTimer->interval(), 5000);
    EXPECT_EQ(pane->kolvodVersionLabel->text(), "") << "no tunnel: nothing asked, nothing shown";

    // Hidden (another pane, or the window closed): the poll stops; showing again does not
    // restart it.
    pane->hide();
    EXPECT_FALSE(pane->versionTimer->isActive());
    pane->show();
    QApplication::processEvents();
    EXPECT_FALSE(pane->versionTimer->isActive());

    pane->tableView->selectRow(3);
    EXPECT_EQ(pane->selectedDocument->filePath(), serverPath("d"));
    EXPECT_TRUE(pane->versionTimer->isActive());
    pane->tableView->selectionModel()->clearSelection();
    EXPECT_FALSE(pane->versionTimer->isActive());
    EXPECT_FALSE(pane->detailView->isVisible());
    EXPECT_TRUE(pane->emptyView->isVisible());
}

TEST_F(ServerList, TheSelectionSurvivesReloadsAndMovesWithItsRow)
{
    writeFive();
    auto pane = shownPane();
    pane->tableView->selectRow(1);
    // Kept to compare identity: after the reload the pane must hold the same document object, not
    // a new one for the same path.
    const auto selected = pane->selectedDocument;
    pane->showVersion(3); // as if an answer had come
    ServerChanges changes;

    pane->reloadData();
    EXPECT_EQ(pane->selectedRow(), 1);
    EXPECT_EQ(pane->selectedDocument, selected);
    EXPECT_EQ(pane->kolvodVersionLabel->text(), "3") << "the detail goes on";
    EXPECT_TRUE(pane->versionTimer->isActive());

    // Dragged to the end, the row stays selected where it went.
    const auto data = std::make_unique<QMimeData>();
    data->setData(ServerListModel::kServerPasteboardType, serverPath("b").toUtf8());
    // a b c d e becomes a c d e b, so the selected row 1 turns into row 4.
    ASSERT_TRUE(pane->model()->dropMimeData(data.get(), Qt::MoveAction, -1, 0, {}));
    EXPECT_EQ(pane->selectedRow(), 4);
    EXPECT_EQ(pane->kolvodVersionLabel->text(), "3");
    pane->reloadData();
    EXPECT_EQ(pane->selectedRow(), 4);

    // The selected server's file goes: the next reload shows no detail for it.
    QFile::remove(serverPath("b"));
    // The test leaves the saved order alone, so the missing file by itself has to end the
    // selection and the poll.
    pane->reloadData();
    EXPECT_EQ(pane->selectedRow(), -1);
    EXPECT_FALSE(pane->detailView->isVisible());
    EXPECT_FALSE(pane->versionTimer->isActive());
}

TEST_F(ServerList, VersionAnswersSetTheLabelAndTheButton)
{
    auto pane = shownPane();
    struct Case {
        qint64 version;
        const char* label;
        const char* button;
    } cases[] = {
        {3, "3", "Uninstall"}, {0, "Unavailable", "Install"}, {-4, "Unavailable", "Install"}, {12, "12", "Uninstall"}};
    // The values switch between usable and not, so the label and button text have to change both
    // ways. Zero and negative numbers count as no version.
    for (const Case& c : cases) {
        pane->showVersion(c.version);
        EXPECT_EQ(pane->kolvodVersionLabel->text(), c.label);
        EXPECT_EQ(pane->kolvodUninstallButton->text(), c.button);
    }
    // A hidden button stays hidden for "Unavailable" and shows again for a version.
    pane->kolvodUninstallButton->hide();
    pane->showVersion(0);
    // isHidden tells the button's own state whatever its parents show, so the check works although
    // no server is selected.
    EXPECT_TRUE(pane->kolvodUninstallButton->isHidden());
    pane->showVersion(2);
    EXPECT_FALSE(pane->kolvodUninstallButton->isHidden());
}
