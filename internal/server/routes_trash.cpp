/*
 * Binds the trash endpoints, which list entries, restore one or delete one, to handlers sharing
 * the trash repository.
 */
#include "internal/api/v1/trash/delete_trash.h"
#include "internal/api/v1/trash/list_trash.h"
#include "internal/api/v1/trash/restore_trash.h"
#include "internal/repositories/cascade.h"
#include "internal/repositories/file.h"
#include "internal/repositories/trash.h"
#include "internal/server/routes.h"

namespace cubbyhold::server {

void RegisterTrashRoutes(Router& api, Registry& p) {
  namespace trash = api::v1::trash;
  api.Get("/api/v1/trash", trash::ListTrashHandler(p.TrashRepository()));
  // Restoring takes the cascade repository besides the files; deleting an entry takes the files
  // but no cascade.
  api.Post(
      "/api/v1/trash/:id<int>/restore",
      trash::RestoreTrashHandler(p.TrashRepository(), p.CascadeRepository(), p.FileRepository()));
  api.Delete("/api/v1/trash/:id<int>",
             trash::DeleteTrashHandler(p.TrashRepository(), p.FileRepository()));
}

}  // namespace cubbyhold::server
