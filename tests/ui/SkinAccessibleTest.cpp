// The skinned window's accessible interfaces without a screen reader: the tree Qt hands to its
// accessibility bridge, the states, and the actions, which must act as the mouse does. (The
// events need an active bridge; the end-to-end tests read them over AT-SPI.)
#include <QAccessible>
#include <QApplication>
#include <QTest>

#include "EditorTestSupport.h"
#include "ui/SkinItems.h"
#include "ui/SkinKeyboard.h"

namespace vellumor::testing {
namespace {

using namespace editor;

class SkinAccessibleTest : public EditorFixture {
 protected:
  QAccessibleInterface* Root() { return QAccessible::queryAccessibleInterface(window.get()); }
  QAccessibleInterface* Child(QAccessibleInterface* parent, const QString& name) {
    for (int i = 0; i < parent->childCount(); ++i)
      if (parent->child(i)->text(QAccessible::Name) == name) return parent->child(i);
    return nullptr;
  }
  void Key(Qt::Key key) {
    QWidget* target =
        QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window.get();
    QTest::keyClick(target, key);
    Paint();
  }
};

TEST_F(SkinAccessibleTest, TheWindowListsItsVisibleControlsWithRolesNamesValuesAndStates) {
  AddRows({MessageType::BITMAP});
  QAccessibleInterface* root = Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->role(), QAccessible::Window);
  QStringList names;
  std::vector<QAccessible::Role> roles;
  for (int i = 0; i < root->childCount(); ++i) {
    names << root->child(i)->text(QAccessible::Name);
    roles.push_back(root->child(i)->role());
    EXPECT_EQ(root->indexOfChild(root->child(i)), i);
    EXPECT_EQ(root->child(i)->parent(), root);
  }
  EXPECT_EQ(names,
            QStringList({"Add message", "Remove message", "Brightness", "Send",
                         "Message 1, picture message", "Message 1 name", "Message 1 pictures",
                         "Message 1 direction", "Message 1 speed", "Message 1 flash",
                         "Press + to add a message. Drag a row onto another to swap them.",
                         "Minimize", "Exit"}));
  EXPECT_EQ(roles[5], QAccessible::EditableText) << "the name field is the line edit itself";
  EXPECT_EQ(roles[7], QAccessible::ComboBox);
  EXPECT_EQ(roles[9], QAccessible::CheckBox);
  EXPECT_EQ(Child(root, "Message 1 name")->object(),
            Field(RowId(1, MessageType::BITMAP, kNameField)));
  EXPECT_EQ(Child(root, "Message 1 direction")->text(QAccessible::Value), "Left");
  EXPECT_TRUE(Child(root, "Message 1 flash")->state().checkable);
  EXPECT_FALSE(Child(root, "Message 1 flash")->state().checked);
  EXPECT_TRUE(Child(root, "Message 1 pictures")->state().hasPopup);
  const QRect speed = Control(RowId(1, MessageType::BITMAP, kBitmapSpeed)).Rect();
  EXPECT_EQ(Child(root, "Message 1 speed")->rect(),
            QRect(window->mapToGlobal(speed.topLeft()), speed.size()));
  // What lies under a point is the control drawn there.
  const QPoint flash =
      window->mapToGlobal(Center(Control(RowId(1, MessageType::BITMAP, kBitmapFlash))));
  ASSERT_NE(root->childAt(flash.x(), flash.y()), nullptr);
  EXPECT_EQ(root->childAt(flash.x(), flash.y())->text(QAccessible::Name), "Message 1 flash");
}

TEST_F(SkinAccessibleTest, ActionsActAsClicksAndTheItemsFollowTheirControls) {
  AddRows({MessageType::TEXT});
  QAccessibleInterface* flash = Child(Root(), "Message 1 flash");
  ASSERT_NE(flash, nullptr);
  ASSERT_NE(flash->actionInterface(), nullptr);
  EXPECT_EQ(flash->actionInterface()->actionNames(),
            QStringList({QAccessibleActionInterface::toggleAction(),
                         QAccessibleActionInterface::setFocusAction()}));
  flash->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  QCoreApplication::processEvents();  // actions run from the event loop
  Paint();
  EXPECT_EQ(store->GetRay(1), 1);
  EXPECT_TRUE(flash->state().checked);
  EXPECT_EQ(flash->text(QAccessible::Value), "On");

  // The direction chooser, opened through the combo box's action: a list of its bands appears,
  // the speed indicators (not drawn under a popup) go; Escape takes it away again.
  QAccessibleInterface* direction = Child(Root(), "Message 1 direction");
  ASSERT_NE(direction, nullptr);
  direction->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
  QCoreApplication::processEvents();
  Paint();
  EXPECT_TRUE(direction->state().expanded);
  QAccessibleInterface* chooser = nullptr;
  for (int i = 0; i < Root()->childCount(); ++i)
    if (Root()->child(i)->role() == QAccessible::List) chooser = Root()->child(i);
  ASSERT_NE(chooser, nullptr) << "no list for the open chooser";
  EXPECT_EQ(chooser->childCount(), 5);
  EXPECT_EQ(chooser->child(4)->text(QAccessible::Name), "Standing");
  EXPECT_EQ(chooser->child(4)->parent(), chooser);
  EXPECT_EQ(Child(Root(), "Message 1 speed"), nullptr);
  // It opens on the message's value, Left; Down reaches Right.
  EXPECT_TRUE(chooser->child(2)->state().focused) << "the chooser did not open on its value";
  Key(Qt::Key_Down);
  EXPECT_TRUE(chooser->child(3)->state().focused) << "the band the keys reach has the focus";
  EXPECT_TRUE(chooser->child(3)->state().selected);
  Key(Qt::Key_Escape);
  EXPECT_FALSE(chooser->isValid() && chooser->state().invisible == false)
      << "the list is still there";
  EXPECT_NE(Child(Root(), "Message 1 speed"), nullptr);
  EXPECT_EQ(direction->text(QAccessible::Value), "Left");
  EXPECT_EQ(store->GetRollDirection(1), RollDirection::LEFT);
}

TEST_F(SkinAccessibleTest, FieldsAreNamedForTheirMessageAndThePictureListIsADialogOfItsFields) {
  AddRows({MessageType::TEXT, MessageType::BITMAP});
  // A screen reader finds each field by its message and field, and the field is the line edit.
  for (const auto& [name, id] :
       {std::pair{"Message 1 content", RowId(1, MessageType::TEXT, kTextField)},
        std::pair{"Message 1 sound", RowId(1, MessageType::TEXT, kTextSound)},
        std::pair{"Message 2 name", RowId(2, MessageType::BITMAP, kNameField)}}) {
    QAccessibleInterface* field = Child(Root(), QString::fromLatin1(name));
    ASSERT_NE(field, nullptr) << name;
    EXPECT_EQ(field->object(), Field(id)) << name;
    EXPECT_EQ(field->role(), QAccessible::EditableText) << name;
  }
  Child(Root(), "Message 2 pictures")
      ->actionInterface()
      ->doAction(QAccessibleActionInterface::pressAction());
  QCoreApplication::processEvents();
  Paint();
  QAccessibleInterface* list = Child(Root(), "Pictures of message 2");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::Dialog);
  ASSERT_EQ(list->childCount(), 25);  // twelve pictures with their sounds, and the closing button
  EXPECT_EQ(list->child(0)->object(), Field(PictureFieldId(1)));
  EXPECT_EQ(list->child(23)->object(), Field(PictureSoundFieldId(12)));
  EXPECT_EQ(list->child(23)->text(QAccessible::Name), "Message 2 picture 12 sound");
  EXPECT_EQ(list->child(24)->text(QAccessible::Name), "Close pictures");
  // What the list covers is not listed; the keyboard is in the list.
  EXPECT_EQ(Child(Root(), "Message 1 direction"), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), Field(PictureFieldId(1)));
}

}  // namespace
}  // namespace vellumor::testing
