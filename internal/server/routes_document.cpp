/*
 * Registers the routes that add, list, read, preview and delete documents. The lists need only the
 * document repository, while the file and preview routes are also given the document files.
 */
#include "internal/api/v1/document/add_document.h"
#include "internal/api/v1/document/delete_document.h"
#include "internal/api/v1/document/get_document_file.h"
#include "internal/api/v1/document/get_document_preview.h"
#include "internal/api/v1/document/get_place_documents.h"
#include "internal/api/v1/document/get_thing_documents.h"
#include "internal/repositories/document.h"
#include "internal/repositories/document_file.h"
#include "internal/repositories/file.h"
#include "internal/server/routes.h"
#include "internal/services/documents/documents.h"

namespace cubbyhold::server {

void RegisterDocumentRoutes(Router& api, Registry& p) {
  namespace document = api::v1::document;
  api.Post("/api/v1/documents", document::AddDocumentHandler(p.DocumentService(), p.DocumentFiles(),
                                                             p.DocumentRepository()));
  // "thing" and "place" cannot be taken for a document id, because the routes with
  // ":documentId<int>" accept only integers in that position.
  api.Get("/api/v1/documents/thing/:thingId<int>",
          document::GetThingDocumentsHandler(p.DocumentRepository()));
  api.Get("/api/v1/documents/place/:placeId<int>",
          document::GetPlaceDocumentsHandler(p.DocumentRepository()));
  api.Get("/api/v1/documents/:documentId<int>/file",
          document::GetDocumentFileHandler(p.DocumentRepository(), p.DocumentFiles()));
  // A request for ".../documents/12/preview" first captures 12 on the file route, fails on its
  // last segment, and captures 12 afresh here.
  api.Get("/api/v1/documents/:documentId<int>/preview",
          document::GetDocumentPreviewHandler(p.DocumentRepository(), p.DocumentFiles()));
  // Deleting takes the file repository rather than the document files that reading uses.
  api.Delete("/api/v1/documents/:documentId<int>",
             document::DeleteDocumentHandler(p.DocumentRepository(), p.FileRepository()));
}

}  // namespace cubbyhold::server
